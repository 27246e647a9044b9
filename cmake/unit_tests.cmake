# The unit tests, one binary per unit, and how they are compiled: at -O1,
# with line tables for debug information and one precompiled header of
# GoogleTest and the standard library (compiling the tests took two thirds
# of a test build). The libraries under test keep the flags of the build
# type.

if(NOT ANNOSIFT_UNIT_TESTS)
  function(annosift_unit_test)
  endfunction()
  return()
endif()

# The headers nearly every test includes. Only system headers: what a test
# includes of the project still comes from its own #include lines.
set(ANNOSIFT_TEST_HEADERS
    <gtest/gtest.h> <algorithm> <cerrno> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <functional> <limits> <map> <memory> <optional>
    <random> <set> <string> <string_view> <utility> <vector>)

# annosift_test_flags(TARGET): the compile flags of test code, but in a
# Debug build: -O1, and of the debug information the line tables alone
# (-g1: a stack trace, of a sanitizer among others, still names files and
# lines), a third less compile time than -g. Under ASan, -O0: instrumented
# test code compiles in half the time there, and the time its tests take
# is the libraries' and the system's. At -O1, GCC 12 sees reads and writes
# out of bounds in std::string's operator+ where there are none (in the
# inlined library code, for tests that concatenate strings), so those
# warnings are off for test code there.
if(ANNOSIFT_SANITIZE)
  set(annosift_test_optimisation -O0)
else()
  set(annosift_test_optimisation -O1)
endif()
function(annosift_test_flags target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${annosift_test_optimisation}>
                                           $<$<CONFIG:RelWithDebInfo>:-g1> -Winvalid-pch)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                             -Wno-stringop-overread)
  endif()
endfunction()

# The one target that compiles the precompiled header; every test binary
# reuses it, so it is built once per build tree. Its objects are compiled
# as those of an executable (-fPIE, not -fPIC), as the header must be.
add_library(annosift_test_header OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_header.cc)
set_target_properties(annosift_test_header PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(annosift_test_header PRIVATE -fPIE)
target_link_libraries(annosift_test_header PRIVATE GTest::gtest)
annosift_test_flags(annosift_test_header)
target_precompile_headers(annosift_test_header PRIVATE ${ANNOSIFT_TEST_HEADERS})

# annosift_unit_test(NAME SOURCE LIBRARY...): the test binary NAME of one
# unit, from SOURCE, against LIBRARY...; ctest runs each of its tests.
function(annosift_unit_test name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} annosift_testing GTest::gtest GTest::gtest_main)
  annosift_test_flags(${name})
  target_precompile_headers(${name} REUSE_FROM annosift_test_header)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES)
endfunction()
