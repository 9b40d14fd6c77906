# The page's files. The built front end (ui/dist) once it exists; until then the
# placeholder page kept with the host.
set(VELMORAN_UI_DIST ${CMAKE_SOURCE_DIR}/src/host/placeholder)
file(GLOB_RECURSE VELMORAN_UI_FILES CONFIGURE_DEPENDS ${VELMORAN_UI_DIST}/*)
