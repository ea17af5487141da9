# Writes the page's index.html from its source: the group's receiver named in a zuk-inbox meta
# element before the title when INBOX is not empty; the title and the heading TITLE when it is
# not empty; a zuk-testing meta element, which shows the switches for testing, when TESTING is.
#   cmake -DSOURCE=index.html -DOUTPUT=page/index.html -DINBOX=URL -DTITLE=TEXT -DTESTING=1
#         -P write_index.cmake
file(READ ${SOURCE} page)

# Text as HTML takes it inside an element or an attribute's quotes.
function(escaped text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(before_title line)
  string(FIND "${page}" "<title>" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: no <title> to put ${line} before")
  endif()
  string(REPLACE "<title>" "${line}\n<title>" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()

if(NOT "${INBOX}" STREQUAL "")
  escaped("${INBOX}" content)
  before_title("<meta name=\"zuk-inbox\" content=\"${content}\">")
endif()
if(NOT "${TESTING}" STREQUAL "")
  before_title("<meta name=\"zuk-testing\" content=\"full-disk\">")
endif()
if(NOT "${TITLE}" STREQUAL "")
  escaped("${TITLE}" title)
  foreach(element title h1)
    string(REGEX MATCH "<${element}>[^<]*</${element}>" found "${page}")
    if(found STREQUAL "")
      message(FATAL_ERROR "${SOURCE}: no <${element}> to name the page in")
    endif()
    string(REPLACE "${found}" "<${element}>${title}</${element}>" page "${page}")
  endforeach()
endif()
file(WRITE ${OUTPUT} "${page}")
