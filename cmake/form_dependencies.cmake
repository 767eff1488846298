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
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|h)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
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
