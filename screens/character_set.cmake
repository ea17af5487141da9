# The character set: glyph sources turned into tables at build time.
include(${PROJECT_SOURCE_DIR}/screens/glyphs/glyph_sources.cmake)

add_executable(zuk-make-font ${PROJECT_SOURCE_DIR}/tools/make_font.cpp ${PROJECT_SOURCE_DIR}/platform/code_page_437.cpp)
target_include_directories(zuk-make-font PRIVATE ${PROJECT_SOURCE_DIR})
zuk_set_warnings(zuk-make-font)

set(zuk_program_font_source ${PROJECT_BINARY_DIR}/generated/screens/program_font.cpp)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/screens)
add_custom_command(
  OUTPUT ${zuk_program_font_source}
  COMMAND zuk-make-font --program-table ${zuk_program_font_source} ${zuk_glyph_sources}
  MAIN_DEPENDENCY ${PROJECT_SOURCE_DIR}/screens/glyphs/ascii.txt
  DEPENDS ${zuk_glyph_sources} zuk-make-font
  COMMENT "Generating the program's character set from the glyph pictures"
  VERBATIM)
target_sources(zuk_screens PRIVATE ${zuk_program_font_source})

zuk_add_test(character_set_test SOURCES character_set_test.cpp LIBS zuk_screens)

zuk_add_test(make_font_test SOURCES ${PROJECT_SOURCE_DIR}/tools/make_font_test.cpp)
target_compile_definitions(make_font_test PRIVATE ZUK_MAKE_FONT="$<TARGET_FILE:zuk-make-font>"
                                                  ZUK_GLYPH_FOLDER="${PROJECT_SOURCE_DIR}/screens/glyphs")
add_dependencies(make_font_test zuk-make-font)

# Pictures of the character sets, when the renderer is built.
if(TARGET zuk_picture)
  add_executable(zuk-font-sheet ${PROJECT_SOURCE_DIR}/tools/font_sheet.cpp)
  target_link_libraries(zuk-font-sheet PRIVATE zuk_screens zuk_picture)
  zuk_set_warnings(zuk-font-sheet)
endif()
