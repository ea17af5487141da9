# The adapter's standard character set, generated from the glyph pictures by zuk-make-font.
include(${CMAKE_CURRENT_SOURCE_DIR}/glyphs/glyph_sources.cmake)

set(zuk_standard_font_source ${PROJECT_BINARY_DIR}/generated/pc/standard_font.cpp)
zuk_generate(
  OUTPUT ${zuk_standard_font_source}
  TOOL zuk-make-font
  MAIN_DEPENDENCY ${zuk_glyph_main_source}
  DEPENDS ${zuk_glyph_sources}
  ARGS --standard-table @OUTPUT@ ${zuk_glyph_sources}
  COMMENT "Generating the adapter's standard character set from the glyph pictures")
target_sources(zuk_pc PRIVATE ${zuk_standard_font_source})
