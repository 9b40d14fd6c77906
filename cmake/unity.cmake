# Unity builds compile several files as one; the batches follow the folders.
#
# velmoran_unity_batches(<target>): the target's C++ files, folder by folder in name
# order, eight to a batch (as WebKit's unified sources do). A file added to or
# removed from one folder shifts only that folder's batches. Which files share a
# batch still moves with every such change, so no two files of a target may keep the
# same name to themselves: scripts/check-unity-names.sh, run as a test, fails on it.
# Files marked SKIP_UNITY_BUILD_INCLUSION and generated files compile on their own.
function(velmoran_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(folders)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${path} GENERATED)
    if(skip OR generated)
      continue()
    endif()
    cmake_path(GET path PARENT_PATH folder)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${rel}" key)
    list(APPEND folders ${key})
    list(APPEND files_${key} ${path})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key IN LISTS folders)
    list(SORT files_${key})
    set(i 0)
    foreach(path IN LISTS files_${key})
      math(EXPR batch "${i} / 8")
      set_property(SOURCE ${path} PROPERTY UNITY_GROUP "${key}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
