# The adapter's standard character set, generated from the program's glyph pictures.
include(${PROJECT_SOURCE_DIR}/screens/glyphs/glyph_sources.cmake)

set(zuk_standard_font_source ${PROJECT_BINARY_DIR}/generated/platform/standard_font.cpp)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/platform)
# zuk-make-font is defined with the character set in screens/.
add_custom_command(
  OUTPUT ${zuk_standard_font_source}
  COMMAND zuk-make-font --standard-table ${zuk_standard_font_source} ${zuk_glyph_sources}
  DEPENDS ${zuk_glyph_sources} zuk-make-font
  COMMENT "Generating the adapter's standard character set from the glyph pictures"
  VERBATIM)
target_sources(zuk_platform PRIVATE ${zuk_standard_font_source})
