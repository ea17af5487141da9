# The page's index.html as make web writes it: no zuk-inbox without a receiver; with one, a single
# meta element before the title, its URL escaped so that no quote or bracket ends the attribute;
# the group's title in the title and the heading, escaped alike; the zuk-testing meta element when
# built for testing (and not otherwise: the plain page is its source).
#   cmake -DWRITER=write_index.cmake -DSOURCE=index.html -DSCRATCH=folder -P write_index_test.cmake
set(url [[/cgi-bin/zuk-receive?a=1&b="<x>"]])
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DOUTPUT=${SCRATCH}/plain.html -DINBOX= -P ${WRITER}
                RESULT_VARIABLE failed)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DOUTPUT=${SCRATCH}/sending.html -DINBOX=${url} -P ${WRITER}
                RESULT_VARIABLE failed_too)
if(failed OR failed_too)
  message(FATAL_ERROR "write_index.cmake failed")
endif()
file(READ ${SOURCE} source)
file(READ ${SCRATCH}/plain.html plain)
file(READ ${SCRATCH}/sending.html sending)
if(NOT plain STREQUAL source)
  message(FATAL_ERROR "without a receiver index.html is not its source")
endif()
set(meta [[<meta name="zuk-inbox" content="/cgi-bin/zuk-receive?a=1&amp;b=&quot;&lt;x&gt;&quot;">]])
string(REPLACE "<title>" "${meta}\n<title>" expected "${source}")
if(NOT sending STREQUAL expected)
  message(FATAL_ERROR "with a receiver index.html reads:\n${sending}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DOUTPUT=${SCRATCH}/named.html
                        "-DTITLE=Zuk & <Friends>" -DTESTING=1 -P ${WRITER}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "write_index.cmake failed with a title")
endif()
file(READ ${SCRATCH}/named.html named)
foreach(part "<title>Zuk &amp; &lt;Friends&gt;</title>" "<h1>Zuk &amp; &lt;Friends&gt;</h1>"
             "<meta name=\"zuk-testing\" content=\"full-disk\">\n<title>")
  string(FIND "${named}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "with a title and for testing index.html lacks ${part}:\n${named}")
  endif()
endforeach()
