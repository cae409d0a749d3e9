# One option selects a sanitizer build for everything, dependencies of ours included.
if(ZEVRO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ZEVRO_SANITIZED=1)
elseif(ZEVRO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(ZEVRO_SANITIZED=1 ZEVRO_SANITIZED_THREAD=1)
elseif(NOT ZEVRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZEVRO_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzzing instruments everything for libFuzzer and runs it under ASan+UBSan.
if(ZEVRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZEVRO_FUZZ needs clang (scripts/fuzz configures it)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
