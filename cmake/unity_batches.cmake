include(${CMAKE_CURRENT_LIST_DIR}/target_files.cmake)

# ondv_unity_batches(TARGET SIZE [SKIP source...])
#
# Turns on a unity build of TARGET in batches drawn per folder: the .cpp
# sources of each folder are cut into as few batches of at most SIZE as
# possible, of even sizes, in file-name order. A batch is one compile, which
# pays the compiler's start (and the precompiled header's load) once for all
# its sources. Batches never mix folders, so a source added to one folder
# changes only that folder's batches; the sources of one folder also share
# most of their includes. The SKIP sources (paths relative to the target's
# source folder) are compiled alone: names in their anonymous namespaces
# clash with a neighbour's, or they define a type with a member of such a
# type, which GCC rejects in an included file (-Wsubobject-linkage).
function(ondv_unity_batches target size)
  cmake_parse_arguments(PARSE_ARGV 2 unity "" "" "SKIP")
  ondv_target_files(${target} "\\.cpp$" sources)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(folders "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${source_dir}" "${source}")
    if(relative IN_LIST unity_SKIP)
      continue()
    endif()
    get_filename_component(folder "${relative}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folders ${key})
    list(APPEND in_${key} "${source}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key IN LISTS folders)
    list(LENGTH in_${key} count)
    math(EXPR batches "(${count} + ${size} - 1) / ${size}")
    set(index 0)
    foreach(source IN LISTS in_${key})
      math(EXPR batch "${index} * ${batches} / ${count}")
      set_property(SOURCE "${source}" PROPERTY UNITY_GROUP "${key}_${batch}")
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
