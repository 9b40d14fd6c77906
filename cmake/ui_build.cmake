# cmake -DUI_DIR=… -DSOURCES_LIST=… -DNODE_BIN_DIR=… -DNPM=… -P ui_build.cmake
# Builds the front end into ui/dist (npm run build) unless ui/dist was last built
# from exactly these sources: the test build and the release share the one ui/dist,
# and the second of them need not build it again.
file(STRINGS ${SOURCES_LIST} sources)
set(digests "")
foreach(f ${sources})
  if(EXISTS ${f})
    file(SHA256 ${f} d)
  else()
    set(d missing)
  endif()
  string(APPEND digests "${f} ${d}\n")
endforeach()
string(SHA256 digest "${digests}")
set(marker ${UI_DIR}/node_modules/.velmoran-dist-sources)
if(EXISTS ${marker} AND EXISTS ${UI_DIR}/dist/index.html)
  file(READ ${marker} built)
  if(built STREQUAL digest)
    return()
  endif()
endif()
file(REMOVE ${marker})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${NODE_BIN_DIR} ${NPM} run --silent build
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the front end failed (npm run build in ${UI_DIR})")
endif()
file(WRITE ${marker} ${digest})
