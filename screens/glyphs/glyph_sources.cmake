# The glyph pictures of the character set; between them they draw every code 0-255 once.
set(zuk_glyph_sources
  ${PROJECT_SOURCE_DIR}/screens/glyphs/ascii.txt
  ${PROJECT_SOURCE_DIR}/screens/glyphs/symbols.txt
  ${PROJECT_SOURCE_DIR}/screens/glyphs/accented.txt
  ${PROJECT_SOURCE_DIR}/screens/glyphs/lines_and_blocks.txt
  ${PROJECT_SOURCE_DIR}/screens/glyphs/greek_and_math.txt)
