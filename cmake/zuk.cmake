# Project-wide helpers: one place for warnings, one way to register a test.

function(zuk_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
    -Wnon-virtual-dtor)
  if(ZUK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A library of one folder; its sources include headers as "folder/file.hpp" from the top.
function(zuk_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  zuk_set_warnings(${name})
endfunction()

# zuk_add_test(NAME SOURCES a_test.cpp ... LIBS lib ...)
# Links GoogleTest's main and the replay front end, the fake below every test above the
# platform.
function(zuk_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zuk_replay_core ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  zuk_set_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
