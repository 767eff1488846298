include(${CMAKE_CURRENT_LIST_DIR}/target_files.cmake)

# AUTOUIC writes ui_<form>.h while the build runs, but Ninja is never told
# that the header is an output of that step. A build after a change to a
# form therefore regenerates the header and compiles nothing; only the next
# build sees the new header. Each source that includes ui_<form>.h is made to
# depend on src/forms/<form>.ui itself, so the first build compiles it (after
# the autogen step, which every compile waits for).
#
# The includes are read when CMake configures: a new #include "ui_*.h" in an
# existing source needs a re-run of CMake to be followed.
function(ondv_depend_on_forms target)
  ondv_target_files(${target} "\\.(cpp|h)$" sources)
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ui_[A-Za-z0-9_]+\\.h[\">]")
    set(forms "")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE ".*ui_([A-Za-z0-9_]+)\\.h.*" "\\1" form "${line}")
      if(EXISTS "${CMAKE_SOURCE_DIR}/src/forms/${form}.ui")
        list(APPEND forms "${CMAKE_SOURCE_DIR}/src/forms/${form}.ui")
      endif()
    endforeach()
    if(forms)
      set_property(SOURCE "${source}" APPEND PROPERTY OBJECT_DEPENDS ${forms})
    endif()
  endforeach()
endfunction()
