# Configures a release build without WEXA_UPDATE_PUBLIC_KEY: it must fail, naming the setting,
# before anything is built or a development key is made.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja
    -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${BINARY})
if(result EQUAL 0)
  message(FATAL_ERROR "a release build without WEXA_UPDATE_PUBLIC_KEY configured:\n${out}")
endif()
if(NOT err MATCHES "A release build needs WEXA_UPDATE_PUBLIC_KEY")
  message(FATAL_ERROR "configure failed for another reason:\n${err}")
endif()
