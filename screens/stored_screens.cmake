# The stored screens: art sources crunched into streams at build time by zuk-crunch, which is also
# installed as a tool for the format.

# The encoder and the source readers live on the host side only; the program has just the decoder.
zuk_add_library(zuk_crunch SOURCES crunch_encoder.cpp crunch_layout.cpp LIBS zuk_platform)

# zuk-crunch decodes with the program's own decoder, built from the same source.
add_executable(zuk-crunch ${PROJECT_SOURCE_DIR}/tools/zuk_crunch.cpp ${CMAKE_CURRENT_SOURCE_DIR}/uncrunch.cpp)
target_link_libraries(zuk-crunch PRIVATE zuk_crunch)
zuk_set_warnings(zuk-crunch)
install(TARGETS zuk-crunch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Each screen becomes a raw stream (for the fuzzer's seeds and for anyone who wants to look at
# it) and a header with the same bytes as a C++ array.
set(zuk_screen_streams_folder ${PROJECT_BINARY_DIR}/generated/screens)
set(zuk_raw_streams_folder ${zuk_screen_streams_folder}/streams)
file(MAKE_DIRECTORY ${zuk_raw_streams_folder})
set(zuk_screen_names title menu writer_form site_form)
set(zuk_screen_headers)
set(zuk_screen_streams)
foreach(screen IN LISTS zuk_screen_names)
  set(art ${CMAKE_CURRENT_SOURCE_DIR}/art/${screen}.screen)
  set(stream ${zuk_raw_streams_folder}/${screen}.stream)
  set(header ${zuk_screen_streams_folder}/${screen}_stream.hpp)
  add_custom_command(
    OUTPUT ${stream} ${header}
    COMMAND zuk-crunch encode ${art} -o ${stream}
    COMMAND zuk-crunch encode ${art} --cpp ${screen}_stream -o ${header}.new
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${header}.new ${header}
    MAIN_DEPENDENCY ${art}
    DEPENDS zuk-crunch
    COMMENT "Crunching screens/art/${screen}.screen"
    VERBATIM)
  list(APPEND zuk_screen_headers ${header})
  list(APPEND zuk_screen_streams ${stream})
endforeach()
add_custom_target(zuk_screen_streams DEPENDS ${zuk_screen_headers} ${zuk_screen_streams})
add_dependencies(zuk_screens zuk_screen_streams)

zuk_add_test(uncrunch_test SOURCES uncrunch_test.cpp LIBS zuk_screens)
zuk_add_test(crunch_encoder_test SOURCES crunch_encoder_test.cpp LIBS zuk_crunch zuk_screens)
zuk_add_test(stored_screens_test SOURCES stored_screens_test.cpp LIBS zuk_screens zuk_crunch zuk_form_definitions)

zuk_add_test(zuk_crunch_test SOURCES ${PROJECT_SOURCE_DIR}/tools/zuk_crunch_test.cpp LIBS zuk_crunch)
target_compile_definitions(zuk_crunch_test PRIVATE ZUK_CRUNCH="$<TARGET_FILE:zuk-crunch>"
                                                   ZUK_ART_FOLDER="${CMAKE_CURRENT_SOURCE_DIR}/art")
add_dependencies(zuk_crunch_test zuk-crunch)

# The decoder under libFuzzer, ASan and UBSan, checked against a plain reading of the format.
# ctest runs it for ZUK_FUZZ_SECONDS (30) from the stored streams, keeping what it finds in
# screens/uncrunch_corpus of the build tree and any failing input as screens/uncrunch_fuzz_*.
if(ZUK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZUK_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_executable(uncrunch_fuzz uncrunch_fuzz.cpp uncrunch.cpp)
  target_link_libraries(uncrunch_fuzz PRIVATE zuk_platform)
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
