# cmake -DEMBED_TOOL=… -DOUT=… -DDIST=… -P ui_embed.cmake
# Embeds every file of the built front end, whatever its name.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${DIST}/*)
if(NOT files)
  message(FATAL_ERROR "the front end build left nothing in ${DIST}")
endif()
if(NOT EXISTS ${DIST}/index.html)
  message(FATAL_ERROR "the front end build has no index.html in ${DIST}")
endif()
execute_process(COMMAND ${EMBED_TOOL} ${OUT} assets brotli ${DIST} ${files} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "embedding the front end failed")
endif()
