# The stored screens: art sources crunched into streams at build time by zuk-crunch (tools/).

# The encoder and the source readers live on the host side only; the program has just the decoder.
zuk_add_library(zuk_crunch SOURCES crunch_encoder.cpp crunch_sources.cpp crunch_layout.cpp LIBS zuk_pc zuk_screen_source)

# Each screen becomes a raw stream (for the fuzzer's seeds and for anyone who wants to look at
# it) and a header with the same bytes as a C++ array.
set(zuk_screen_streams_folder ${PROJECT_BINARY_DIR}/generated/screens)
set(zuk_raw_streams_folder ${zuk_screen_streams_folder}/streams)
set(zuk_screen_names title menu writer_form site_form)
set(zuk_screen_outputs)
foreach(screen IN LISTS zuk_screen_names)
  set(art ${CMAKE_CURRENT_SOURCE_DIR}/art/${screen}.screen)
  set(stream ${zuk_raw_streams_folder}/${screen}.stream)
  set(header ${zuk_screen_streams_folder}/${screen}_stream.hpp)
  # A source is the main dependency of one command only: the stream's.
  zuk_generate(
    OUTPUT ${stream}
    TOOL zuk-crunch
    MAIN_DEPENDENCY ${art}
    ARGS encode ${art} -o @OUTPUT@
    COMMENT "Crunching screens/art/${screen}.screen")
  zuk_generate(
    OUTPUT ${header}
    TOOL zuk-crunch
    DEPENDS ${art}
    ARGS encode ${art} --cpp ${screen}_stream -o @OUTPUT@
    COMMENT "Writing the stream of screens/art/${screen}.screen as a C++ array")
  list(APPEND zuk_screen_outputs ${stream} ${header})
endforeach()
add_custom_target(zuk_screen_streams DEPENDS ${zuk_screen_outputs})
add_dependencies(zuk_screens zuk_screen_streams)

zuk_add_test(uncrunch_test SOURCES uncrunch_test.cpp LIBS zuk_screens)
zuk_add_test(crunch_encoder_test SOURCES crunch_encoder_test.cpp LIBS zuk_crunch zuk_screens)
zuk_add_test(stored_screens_test SOURCES stored_screens_test.cpp LIBS zuk_screens zuk_crunch zuk_form_definitions)

# The decoder under libFuzzer, ASan and UBSan, checked against a plain reading of the format.
# ctest runs it for ZUK_FUZZ_SECONDS (30) from the stored streams, keeping what it finds in
# screens/uncrunch_corpus of the build tree and any failing input as screens/uncrunch_fuzz_*.
if(ZUK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZUK_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_executable(uncrunch_fuzz uncrunch_fuzz.cpp uncrunch.cpp)
  target_link_libraries(uncrunch_fuzz PRIVATE zuk_pc)
  target_compile_options(uncrunch_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(uncrunch_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  zuk_set_warnings(uncrunch_fuzz)
  add_dependencies(uncrunch_fuzz zuk_screen_streams)
  set(ZUK_FUZZ_SECONDS 30 CACHE STRING "How long ctest runs each fuzz target")
  add_test(NAME uncrunch_fuzz
           COMMAND uncrunch_fuzz -max_total_time=${ZUK_FUZZ_SECONDS} -max_len=8192 -timeout=10
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/uncrunch_fuzz_
                   ${CMAKE_CURRENT_BINARY_DIR}/uncrunch_corpus ${zuk_raw_streams_folder})
  math(EXPR zuk_fuzz_timeout "${ZUK_FUZZ_SECONDS} + 120")
  set_tests_properties(uncrunch_fuzz PROPERTIES TIMEOUT ${zuk_fuzz_timeout})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/uncrunch_corpus)
endif()
