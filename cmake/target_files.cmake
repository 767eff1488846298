# ondv_target_files(TARGET REGEX OUT)
#
# The sources of TARGET whose names match REGEX, as absolute paths (a
# target lists them relative to its own source folder or absolute).
function(ondv_target_files target regex out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "${regex}")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    list(APPEND files "${source}")
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
