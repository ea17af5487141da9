# The program's character set: the glyph pictures of pc/glyphs/ turned into a table at
# build time by zuk-make-font.
include(${PROJECT_SOURCE_DIR}/pc/glyphs/glyph_sources.cmake)

set(zuk_program_font_source ${PROJECT_BINARY_DIR}/generated/screens/program_font.cpp)
zuk_generate(
  OUTPUT ${zuk_program_font_source}
  TOOL zuk-make-font
  MAIN_DEPENDENCY ${zuk_glyph_main_source}
  DEPENDS ${zuk_glyph_sources}
  ARGS --program-table @OUTPUT@ ${zuk_glyph_sources}
  COMMENT "Generating the program's character set from the glyph pictures")
target_sources(zuk_screens PRIVATE ${zuk_program_font_source})

zuk_add_test(character_set_test SOURCES character_set_test.cpp LIBS zuk_screens)
