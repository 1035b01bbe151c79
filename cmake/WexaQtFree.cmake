# The build of the programs without Qt only: the updater, its tools, stand-ins and tests. Used by
# the Windows cross build (`scripts/dev windows`), where libsodium is a static build of its own
# (WEXA_SODIUM_PREFIX) and the header-only libraries and googletest come from the build machine.
enable_testing()
find_package(Threads REQUIRED)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
# Every program runs alone: the C++ runtime, threads and libsodium are linked in.
add_link_options(-static)

set(WEXA_SODIUM_PREFIX "" CACHE PATH "Static libsodium built for the target")
if(NOT EXISTS ${WEXA_SODIUM_PREFIX}/lib/libsodium.a)
  message(FATAL_ERROR "no static libsodium in WEXA_SODIUM_PREFIX (${WEXA_SODIUM_PREFIX})")
endif()
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${WEXA_SODIUM_PREFIX}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${WEXA_SODIUM_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)

# Only the header-only library's own folder, never the build machine's whole include folder.
set(WEXA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${WEXA_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${WEXA_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${WEXA_HOST_HEADERS}
  INTERFACE_INCLUDE_DIRECTORIES ${WEXA_HOST_HEADERS})

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# googletest's own build names its targets GTest::gtest, GTest::gtest_main, GTest::gmock.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

add_subdirectory(updater)
add_subdirectory(tools)
