# Project-wide helpers: one place for warnings, one way to register a test (and one for the
# scenarios of a Python test script), one way to generate a source at build time.

function(zuk_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
    -Wnon-virtual-dtor -Wconversion -Wsign-conversion)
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

# zuk_add_test(NAME SOURCES a_test.cpp ... [LIBS lib ...] [PROGRAMS target ...]
#              [DEFINITIONS NAME=value ...] [TIMEOUT seconds] [WITHOUT_REPLAY])
# Links GoogleTest's main, the tests' own support (tests/support) and the replay front end, the
# fake below every test above the PC; WITHOUT_REPLAY leaves the front end out, for a test
# that runs whole programs or brings another front end. The PROGRAMS it runs are built first;
# DEFINITIONS tell it where they are: ZUK_CRUNCH="$<TARGET_FILE:zuk-crunch>".
function(zuk_add_test name)
  cmake_parse_arguments(ARG "WITHOUT_REPLAY" "TIMEOUT" "SOURCES;LIBS;PROGRAMS;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_WITHOUT_REPLAY)
    target_link_libraries(${name} PRIVATE zuk_replay_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zuk_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_PROGRAMS)
    add_dependencies(${name} ${ARG_PROGRAMS})
  endif()
  zuk_set_warnings(${name})
  set(properties)
  if(ARG_TIMEOUT)
    set(properties PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       ${properties})
endfunction()

# zuk_add_python_scenarios(NAME SCRIPT script.py PYTHON interpreter [LIST_ARGS argument ...]
#                          [ARGS argument ...] TIMEOUT seconds [TIMEOUTS scenario seconds ...]
#                          [PROPERTIES property value ...])
# A Python script of scenarios (run by tests/support/scenarios.py) as one ctest for each:
# NAME.scenario runs `script --only scenario LIST_ARGS ARGS` alone, within TIMEOUT seconds or
# within its own bound in TIMEOUTS; its status 77 is a skip. The scenarios of one script take
# turns (a resource lock NAME), so that the machine is as loaded as when one process ran them
# all. The names are what `script --list LIST_ARGS` prints when CMake runs (LIST_ARGS: what is
# known then and decides which scenarios there are; ARGS may name built programs), and CMake runs
# again whenever the script changes. A script that cannot list them, for want of a module, is
# registered whole as NAME: that test says what is missing.
function(zuk_add_python_scenarios name)
  cmake_parse_arguments(ARG "" "SCRIPT;PYTHON;TIMEOUT" "LIST_ARGS;ARGS;TIMEOUTS;PROPERTIES" ${ARGN})
  foreach(required SCRIPT PYTHON TIMEOUT)
    if(NOT ARG_${required})
      message(FATAL_ERROR "zuk_add_python_scenarios(${name}) needs ${required}")
    endif()
  endforeach()
  get_filename_component(script ${ARG_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${ARG_PYTHON} ${script} --list ${ARG_LIST_ARGS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE listed ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(WARNING "${ARG_SCRIPT} cannot list its scenarios: ${errors}It is registered whole as ${name}.")
    add_test(NAME ${name} COMMAND ${ARG_PYTHON} ${script} ${ARG_LIST_ARGS} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK ${name} ${ARG_PROPERTIES})
    return()
  endif()
  string(STRIP "${listed}" listed)
  string(REPLACE "\n" ";" scenarios "${listed}")
  if(NOT scenarios)
    message(FATAL_ERROR "${ARG_SCRIPT} lists no scenario")
  endif()
  list(LENGTH ARG_TIMEOUTS length)
  math(EXPR odd "${length} % 2")
  if(odd)
    message(FATAL_ERROR "zuk_add_python_scenarios(${name}): TIMEOUTS are pairs of a scenario and seconds")
  endif()
  while(ARG_TIMEOUTS)
    list(POP_FRONT ARG_TIMEOUTS scenario seconds)
    if(NOT scenario IN_LIST scenarios)
      message(FATAL_ERROR "zuk_add_python_scenarios(${name}): ${ARG_SCRIPT} has no scenario ${scenario}")
    endif()
    set(bound_${scenario} ${seconds})
  endwhile()
  foreach(scenario IN LISTS scenarios)
    set(timeout ${ARG_TIMEOUT})
    if(DEFINED bound_${scenario})
      set(timeout ${bound_${scenario}})
    endif()
    add_test(NAME ${name}.${scenario}
             COMMAND ${ARG_PYTHON} ${script} --only ${scenario} ${ARG_LIST_ARGS} ${ARG_ARGS})
    set_tests_properties(${name}.${scenario} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${timeout}
                         RESOURCE_LOCK ${name} ${ARG_PROPERTIES})
  endforeach()
endfunction()

# zuk_generate(OUTPUT file TOOL target [MAIN_DEPENDENCY source] [DEPENDS file ...]
#              ARGS argument ... COMMENT text)
# Runs the build-time generator TOOL (a target of tools/) on its sources: MAIN_DEPENDENCY, the one
# it is made from, and DEPENDS, the others it reads (a source can be the main dependency of only
# one command, so a second output of the same source lists it in DEPENDS). In ARGS the word
# @OUTPUT@ stands for the file the tool writes: a temporary beside OUTPUT, copied over it only
# when the text differs, so that a generator run that changes nothing rebuilds nothing.
function(zuk_generate)
  cmake_parse_arguments(ARG "" "OUTPUT;TOOL;MAIN_DEPENDENCY;COMMENT" "DEPENDS;ARGS" ${ARGN})
  foreach(required OUTPUT TOOL)
    if(NOT ARG_${required})
      message(FATAL_ERROR "zuk_generate needs ${required}")
    endif()
  endforeach()
  if(NOT "@OUTPUT@" IN_LIST ARG_ARGS)
    message(FATAL_ERROR "zuk_generate: the arguments of ${ARG_TOOL} never name @OUTPUT@")
  endif()
  set(main_dependency)
  if(ARG_MAIN_DEPENDENCY)
    set(main_dependency MAIN_DEPENDENCY ${ARG_MAIN_DEPENDENCY})
  endif()
  set(temporary ${ARG_OUTPUT}.new)
  list(TRANSFORM ARG_ARGS REPLACE "^@OUTPUT@$" ${temporary})
  get_filename_component(folder ${ARG_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${ARG_TOOL} ${ARG_ARGS}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${temporary} ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E remove ${temporary}
    ${main_dependency}
    DEPENDS ${ARG_DEPENDS} ${ARG_TOOL}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
endfunction()

# zuk_add_fuzz_test(NAME SOURCES a_fuzz.cpp code.cpp ... [LIBS lib ...] [SEEDS folder ...])
# With ZUK_FUZZ: a libFuzzer target, its SOURCES built with the fuzzer's instrumentation, and a
# ctest of the same name that runs it for ZUK_FUZZ_SECONDS, keeping its corpus in the build tree
# and any input that fails as NAME_* beside it.
function(zuk_add_fuzz_test name)
  if(NOT ZUK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  zuk_set_warnings(${name})
  set(ZUK_FUZZ_SECONDS 30 CACHE STRING "How long ctest runs each fuzz target")
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${ZUK_FUZZ_SECONDS} -max_len=8192 -timeout=10
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}_ ${corpus} ${ARG_SEEDS})
  math(EXPR timeout "${ZUK_FUZZ_SECONDS} + 120")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()
