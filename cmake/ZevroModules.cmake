# Module libraries with their own include roots.
#
# Each library sees only the headers of the folders it owns and of the
# libraries it links: its folders are linked into a private include tree in
# the build folder, and that tree is its public include directory. A file
# that includes a header of a library its module does not link fails to
# build, so the module rules (the engine never sees the UI, the model never
# sees a window) are checked by the compiler. A folder's `Internal/`
# subfolder stays out of that tree: only the library's own sources see it,
# through a private tree, so what it wraps cannot be reached from outside.

# zevro_module_library(<target> FOLDERS <folder under Sources>... [PUBLIC <libs>...] [PRIVATE <libs>...]
#                      [OWN_PCH])
# Folders that do not exist yet are skipped; a target with no sources yet
# becomes an interface library so others can already link it.
function(zevro_module_library target)
  cmake_parse_arguments(M "OWN_PCH" "" "FOLDERS;PUBLIC;PRIVATE" ${ARGN})
  set(stage "${CMAKE_BINARY_DIR}/include/${target}")
  set(internal_stage "${CMAKE_BINARY_DIR}/include-internal/${target}")
  file(REMOVE_RECURSE "${stage}" "${internal_stage}")
  set(sources)
  foreach(folder ${M_FOLDERS})
    set(real "${PROJECT_SOURCE_DIR}/Sources/${folder}")
    if(NOT IS_DIRECTORY "${real}")
      continue()
    endif()
    get_filename_component(parent "${stage}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(IS_DIRECTORY "${real}/Internal")
      # Everything but Internal/ linked entry by entry; a new entry
      # re-runs the configuration through the glob.
      file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${real}" "${real}/*")
      list(REMOVE_ITEM entries Internal)
      file(MAKE_DIRECTORY "${stage}/${folder}" "${internal_stage}/${folder}")
      foreach(entry ${entries})
        file(CREATE_LINK "${real}/${entry}" "${stage}/${folder}/${entry}" SYMBOLIC)
      endforeach()
      file(CREATE_LINK "${real}/Internal" "${internal_stage}/${folder}/Internal" SYMBOLIC)
    else()
      file(CREATE_LINK "${real}" "${stage}/${folder}" SYMBOLIC)
    endif()
    zevro_collect_sources(found "${real}")
    list(APPEND sources ${found})
  endforeach()
  file(MAKE_DIRECTORY "${stage}")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${stage}")
    if(IS_DIRECTORY "${internal_stage}")
      target_include_directories(${target} PRIVATE "${internal_stage}")
    endif()
    target_link_libraries(${target} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
    zevro_target_defaults(${target})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(sources)
      if(M_OWN_PCH)
        zevro_precompiled_headers(${target} library OWN)
      else()
        zevro_precompiled_headers(${target} library)
      endif()
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${stage}")
    target_link_libraries(${target} INTERFACE ${M_PUBLIC})
  endif()
endfunction()

# The subfolders of Sources/<parent> not in the exclusion list, as folder
# names under Sources.
function(zevro_subfolders out parent)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/Sources/${parent}"
       "${PROJECT_SOURCE_DIR}/Sources/${parent}/*")
  set(result)
  foreach(child ${children})
    if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/Sources/${parent}/${child}" AND NOT child IN_LIST S_EXCEPT)
      list(APPEND result "${parent}/${child}")
    endif()
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# zevro_copy_resource(<target> <absolute source file> <path inside the resource folder>)
# Copies a file that a Debian package ships into the resource folder; the
# build fails with a hint when the package is missing.
function(zevro_copy_resource target source rel)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "${source} is missing; run scripts/setup")
  endif()
  set(out "${ZEVRO_RESOURCE_OUTPUT_DIR}/${rel}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${out}"
    DEPENDS "${source}" VERBATIM)
  string(MAKE_C_IDENTIFIER "${rel}" id)
  add_custom_target(ZevroResource_${id} DEPENDS "${out}")
  add_dependencies(${target} ZevroResource_${id})
endfunction()
