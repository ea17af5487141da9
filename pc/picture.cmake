# The adapter's pictures as PNG files, for zuk-replay's pictures and the character set's sheet; the
# renderer itself is part of zuk_pc, which every front end that draws pixels (the window, the web
# page) links.
if(TARGET zuk_png)
  zuk_add_library(zuk_picture SOURCES picture_png.cpp LIBS zuk_pc zuk_png)
  zuk_add_test(picture_test SOURCES picture_test.cpp LIBS zuk_picture)
endif()
