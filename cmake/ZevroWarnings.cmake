# Warnings and floating-point rules for every target of ours.
# No FMA contraction and no fast-math anywhere, so vectorised and plain
# forms of the same formula stay bit-identical.
function(zevro_target_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>
    -ffp-contract=off -fno-fast-math)
  if(ZEVRO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  zevro_cache_friendly_pch(${target})
endfunction()

# Collects the sources of one module folder; files named main.cpp are left
# to the executable.
function(zevro_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
