# The PNG writer of the screen renderer, for zuk-replay's pictures; the renderer itself is part of
# zuk_platform, which every front end that draws pixels (the window, the web page) links.
find_package(PNG)
if(PNG_FOUND)
  zuk_add_library(zuk_picture SOURCES picture_png.cpp LIBS zuk_platform PNG::PNG)
  zuk_add_test(picture_test SOURCES picture_test.cpp LIBS zuk_picture)
else()
  message(STATUS "libpng not found: zuk-replay is built without pictures")
endif()
