# Warnings on for every target of the project; they must stay at zero. MSVC takes its own
# switches (GCC's would be rejected), with standard conformance and UTF-8 sources.
function(wexa_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
      -Wno-missing-field-initializers)
  endif()
endfunction()

# Tests never touch a real sound device: a generated tone stands in for the microphone.
set(WEXA_TEST_AUDIO "WEXA_AUDIO_SOURCE=audiotestsrc is-live=true;WEXA_AUDIO_SINK=fakesink")
# Calls: a test pattern stands in for the camera, small to spare the CI machine, and ICE stays on
# loopback without STUN servers.
list(APPEND WEXA_TEST_AUDIO "WEXA_VIDEO_SOURCE=videotestsrc is-live=true"
  "WEXA_VIDEO_CAPS=video/x-raw,width=320,height=240,framerate=15/1"
  "WEXA_ICE_ADDRESSES=127.0.0.1" "WEXA_STUN_SERVERS=")

# wexa_add_test(NAME name SOURCES ... LIBS ... [PCH host] [ENV k=v ...] [LABELS ...])
# One test binary, run as one CTest test on the offscreen Qt platform; PCH names the target whose
# precompiled header it reuses (wexa_pch_reuse).
function(wexa_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;PCH" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  wexa_warnings(${T_NAME})
  if(NOT T_PCH STREQUAL "app")
    wexa_test_code(${T_NAME})
  endif()
  if(T_PCH)
    wexa_pch_reuse(${T_NAME} ${T_PCH})
    # A test's moc output is included by its own source; the generated collection file is empty
    # and would spend seconds only loading the precompiled header.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;${WEXA_TEST_AUDIO};${T_ENV}"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
endfunction()
