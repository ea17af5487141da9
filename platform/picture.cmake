# The screen renderer and its PNG writer, for zuk-replay's pictures and the window front end.
find_package(PNG)
if(PNG_FOUND)
  zuk_add_library(zuk_picture SOURCES picture.cpp LIBS zuk_platform PNG::PNG)
  zuk_add_test(picture_test SOURCES picture_test.cpp LIBS zuk_picture)
else()
  message(STATUS "libpng not found: zuk-replay is built without pictures")
endif()
