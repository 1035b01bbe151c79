# libFuzzer targets; clang only, off by default. `scripts/dev fuzz` builds and runs them.
include_guard(GLOBAL)

option(WEXA_FUZZ "Build the libFuzzer targets (needs clang with -fsanitize=fuzzer)" OFF)

if(WEXA_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles(
    "#include <cstdint>
     #include <cstddef>
     extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
    WEXA_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT WEXA_HAVE_LIBFUZZER)
    message(FATAL_ERROR "WEXA_FUZZ is on but ${CMAKE_CXX_COMPILER} has no libFuzzer")
  endif()
  # One file per target in fuzz-targets/: what `scripts/dev fuzz` runs (binary, source folder,
  # -max_len).
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/fuzz-targets)
  add_custom_target(fuzz)
endif()

# wexa_fuzz_flags(target): the fuzzer's instrumentation with ASan and UBSan, aborting on the
# first finding.
function(wexa_fuzz_flags target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                           -fno-sanitize-recover=undefined)
endfunction()

# wexa_fuzz_target(NAME name MAX_LEN bytes SOURCES ... [LIBS ...]): a libFuzzer program. Its
# seeds live in corpus/<name without fuzz_>/ and its dictionary, if any, is
# <name without fuzz_>.dict, both beside the CMakeLists.txt that adds it.
function(wexa_fuzz_target)
  cmake_parse_arguments(F "" "NAME;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  set_target_properties(${F_NAME} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  wexa_fuzz_flags(${F_NAME})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  wexa_warnings(${F_NAME})
  add_dependencies(fuzz ${F_NAME})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${F_NAME}
    CONTENT "$<TARGET_FILE:${F_NAME}>\n${CMAKE_CURRENT_SOURCE_DIR}\n${F_MAX_LEN}\n")
endfunction()
