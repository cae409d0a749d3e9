# Precompiled headers for the heavy third-party and standard headers.
#
# Only headers that never change between builds and never depend on a macro
# of ours go in: the compiler then parses them once per target instead of
# once per file, and no file means something different with or without
# them. Our own headers stay out, so the module rules keep being checked by
# the compiler. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them,
# which shows a file that forgot one of its own includes.

set(ZEVRO_PCH_STANDARD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <string>
  <string_view> <thread> <utility> <vector>)
set(ZEVRO_PCH_JSON <nlohmann/json.hpp>)
set(ZEVRO_PCH_TESTS <gtest/gtest.h>)

# zevro_precompiled_headers(<target> library|tests [OWN])
# C++ files only; the C files of a target compile as before. Building a
# precompiled header costs about as much as the headers save in a few dozen
# files, so all targets of a kind share the first one's: `library` (standard
# and JSON headers) and `tests` (also GoogleTest). A target whose flags
# differ (a package adding -pthread, say) makes its own with OWN; gcc refuses
# a header built with other flags, and -Winvalid-pch makes that an error.
function(zevro_precompiled_headers target kind)
  cmake_parse_arguments(P "OWN" "" "" ${ARGN})
  # GCC 12 loses the system-header status of a precompiled header's lines
  # for the warnings it finds after inlining: its known false alarms inside
  # std::string (operator+ copying past a 32-byte object) then fail the
  # build. They stay warnings, shown, but not errors, where headers are
  # precompiled with that compiler.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
     AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    set(not_fatal -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=stringop-overread
                  -Wno-error=restrict)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${not_fatal}>")
  endif()
  get_property(owner GLOBAL PROPERTY ZEVRO_PCH_OWNER_${kind})
  if(owner AND NOT P_OWN)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    return()
  endif()
  set(headers ${ZEVRO_PCH_STANDARD} ${ZEVRO_PCH_JSON})
  if(kind STREQUAL "tests")
    list(APPEND headers ${ZEVRO_PCH_TESTS})
  endif()
  list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
  target_precompile_headers(${target} PRIVATE ${headers})
  if(NOT P_OWN)
    set_property(GLOBAL PROPERTY ZEVRO_PCH_OWNER_${kind} ${target})
  endif()
endfunction()

# A precompiled header defeats the compiler cache unless the cache is told
# that the header's macros and time stamps may be taken as they are (and,
# for gcc, the preprocessor marks where the header goes). The cache hashes
# every include of a file, the 130-150 MB header too: its inode cache keeps
# that hash between compilations (a warm build of a test program took 2.5
# times the CPU without it). Set per target on the launcher, so no
# user-wide cache setting is needed or touched.
function(zevro_cache_friendly_pch target)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
  foreach(lang C CXX)
    get_target_property(launcher ${target} ${lang}_COMPILER_LAUNCHER)
    if(launcher)
      list(GET launcher 0 program)
      get_filename_component(program_name "${program}" NAME)
      if(program_name STREQUAL "ccache")
        set_target_properties(${target} PROPERTIES ${lang}_COMPILER_LAUNCHER
          "env;CCACHE_SLOPPINESS=pch_defines,time_macros;CCACHE_INODECACHE=true;${launcher}")
      endif()
    endif()
  endforeach()
endfunction()
