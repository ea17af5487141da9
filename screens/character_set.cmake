# The character set: glyph sources turned into tables at build time.
