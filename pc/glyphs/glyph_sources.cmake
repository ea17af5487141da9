# The glyph pictures of the character set; between them they draw every code 0-255 once. The
# adapter's standard set and the program's own set are both made from them.
set(zuk_glyph_folder ${PROJECT_SOURCE_DIR}/pc/glyphs)
set(zuk_glyph_main_source ${zuk_glyph_folder}/ascii.txt)
set(zuk_glyph_sources
  ${zuk_glyph_main_source}
  ${zuk_glyph_folder}/symbols.txt
  ${zuk_glyph_folder}/accented.txt
  ${zuk_glyph_folder}/lines_and_blocks.txt
  ${zuk_glyph_folder}/greek_and_math.txt)
