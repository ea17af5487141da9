# Writes the page's index.html from its source, with the group's receiver named in a zuk-inbox
# meta element before the title when INBOX is not empty.
#   cmake -DSOURCE=index.html -DOUTPUT=page/index.html -DINBOX=URL -P write_index.cmake
file(READ ${SOURCE} page)
if(NOT INBOX STREQUAL "")
  set(content "${INBOX}")
  string(REPLACE "&" "&amp;" content "${content}")
  string(REPLACE "\"" "&quot;" content "${content}")
  string(REPLACE "<" "&lt;" content "${content}")
  string(REPLACE ">" "&gt;" content "${content}")
  string(FIND "${page}" "<title>" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: no <title> to put the zuk-inbox meta element before")
  endif()
  string(REPLACE "<title>" "<meta name=\"zuk-inbox\" content=\"${content}\">\n<title>" page "${page}")
endif()
file(WRITE ${OUTPUT} "${page}")
