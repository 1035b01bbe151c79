# What keeps the build fast: the shared compiler cache, a fast linker and precompiled headers of
# the heavy, stable headers of each layer (see docs/architecture.md, "Build").

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers are freshly written before the objects that use them; without this
  # sloppiness ccache would refuse to cache those objects.
  set(WEXA_CCACHE_LAUNCHER env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${WEXA_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${WEXA_CCACHE_LAUNCHER})
endif()

# mold, else lld: GNU ld spends seconds on each of the many test programs.
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(linker mold lld)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${linker})
    check_cxx_source_compiles("int main() { return 0; }" WEXA_HAVE_LD_${linker})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(WEXA_HAVE_LD_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

option(WEXA_PCH "Precompiled headers for the heavy, stable headers" ON)

set(WEXA_PCH_STD <algorithm> <chrono> <functional> <map> <memory> <optional> <string>
  <string_view> <unordered_map> <utility> <variant> <vector>)
set(WEXA_PCH_CORE ${WEXA_PCH_STD}
  <QByteArray> <QDateTime> <QDebug> <QHash> <QList> <QLoggingCategory> <QObject> <QPointer>
  <QString> <QStringList> <QTimer> <QUrl> <QNetworkAccessManager> <QNetworkReply>
  <QNetworkRequest> <QWebSocket>
  <QCoro/QCoroTask> <QCoro/QCoroTimer> <QCoro/QCoroSignal> <QCoro/QCoroFuture>
  <QCoro/QCoroNetworkReply> <QCoro/QCoroWebSocket>
  <nlohmann/json.hpp> <google/protobuf/message.h> <google/protobuf/generated_message_util.h>)
set(WEXA_PCH_WIDGETS ${WEXA_PCH_CORE}
  <QAbstractButton> <QApplication> <QClipboard> <QColor> <QDialog> <QFrame> <QGuiApplication>
  <QHBoxLayout> <QIcon> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPainter>
  <QPainterPath> <QPixmap> <QPlainTextEdit> <QPushButton> <QScrollArea> <QScrollBar>
  <QStackedWidget> <QToolButton> <QVBoxLayout> <QWidget>)
set(WEXA_PCH_CORE_TESTS ${WEXA_PCH_CORE} <QTemporaryDir> <QProcess> <gtest/gtest.h>
  <gmock/gmock.h>)
set(WEXA_PCH_APP_TESTS ${WEXA_PCH_WIDGETS} <QTemporaryDir> <QProcess> <QtTest/QtTest>
  <QSignalSpy> <gtest/gtest.h> <gmock/gmock.h>)
set(WEXA_PCH_SERVER ${WEXA_PCH_STD} <boost/asio.hpp> <boost/beast/core.hpp>
  <boost/beast/http.hpp> <boost/beast/websocket.hpp> <nlohmann/json.hpp>
  <SQLiteCpp/SQLiteCpp.h> <sodium.h>)

# wexa_pch(target KIND): the target's own precompiled header of the layer KIND
# (CORE, WIDGETS, SERVER, ...).
function(wexa_pch target kind)
  if(WEXA_PCH)
    target_precompile_headers(${target} PRIVATE ${WEXA_PCH_${kind}})
    wexa_pch_warnings(${target})
  endif()
endfunction()

# GCC 12 reports its own false -Warray-bounds and -Wstringop-overflow inside libstdc++'s string (concatenating a
# literal); from a precompiled header those library lines no longer count as system headers, so
# the reports reach our build. Later GCCs neither report them nor lose the rule.
function(wexa_pch_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
endfunction()

# wexa_pch_reuse(target host): the target compiles with the host's precompiled header. Both must
# be compiled with the same options, and every define of the host must be a define of the target
# (GCC refuses the header otherwise, with a -Winvalid-pch warning, and parses it as text).
function(wexa_pch_reuse target host)
  if(WEXA_PCH)
    if(TARGET ${host})
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
    else()
      # A host of a later folder (the platform tests reuse wexa_testing's).
      # A deferred call reads variables when it runs: the names are written into it here.
      cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL
        set_target_properties [[${target}]] PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM [[${host}]])")
    endif()
    wexa_pch_warnings(${target})
  endif()
endfunction()

# wexa_test_code(target): test code (not the code under test) compiles with -O1 and line tables
# only; in the default RelWithDebInfo build that halves the compile time of a test source, whose
# cost is mostly code generation and debug information for its instantiated templates. Targets
# that share a precompiled header must agree on this.
function(wexa_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
endfunction()

# wexa_pch_host(name KIND LIBS...): a target that only builds the precompiled header for the
# programs that link LIBS (the test programs of one layer reuse it).
function(wexa_pch_host name kind)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  wexa_warnings(${name})
  wexa_test_code(${name})
  wexa_pch(${name} ${kind})
endfunction()

option(WEXA_UNITY "Unity builds of the large libraries" ON)

# wexa_unity(target [BATCH n]): the target's sources compile in batches of n (default 6), so that
# the code of the headers they share is instantiated and optimised once per batch, not per file.
# Names in the sources' anonymous namespaces must therefore be unique within the target.
function(wexa_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH 6)
  endif()
  if(WEXA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH})
    # Batched sources are included files to GCC, which then warns about every coroutine frame
    # that holds a type of the file's anonymous namespace; that warning is meant for headers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
