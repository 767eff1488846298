# moc reads every header that an #include names and that it finds on its
# include path, for the macros and classes it declares. AUTOMOC hands it the
# compiler's own include folders as well, so under each Qt header moc also
# reads the C++ standard library: about two thirds of its time (some 3 s of
# CPU per test source, 30 s for the library's headers), for nothing, as the
# standard library declares no Qt class and the compiler's own macros reach
# moc through the predefined-macros file that AUTOMOC includes first. Every
# target's moc therefore runs through a small wrapper that leaves out the
# standard library's and the compiler's folders; what moc writes is the
# same, byte for byte. The system's own folders (/usr/include) stay: they
# hold other libraries' Qt classes (QCustomPlot's), which moc must see.

set(ONDV_MOC_WRAPPER ${CMAKE_BINARY_DIR}/moc_without_std_includes)
set(ondv_dropped "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(dir MATCHES "/c\\+\\+(/|$)|/lib/gcc/")
    string(APPEND ondv_dropped " '-I${dir}'")
  endif()
endforeach()
file(GENERATE OUTPUT ${ONDV_MOC_WRAPPER}
  CONTENT "#!/bin/bash
# Qt's moc without the standard library's include folders (cmake/moc_includes.cmake).
dropped=(${ondv_dropped})
arguments=()
for argument in \"$@\"; do
  for d in \"\${dropped[@]}\"; do
    [[ $argument == \"$d\" ]] && continue 2
  done
  arguments+=(\"$argument\")
done
exec '$<TARGET_FILE:Qt6::moc>' \"\${arguments[@]}\"
"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Sets the wrapper on every target of the tree that runs moc; called at the
# end of the top folder's CMakeLists.txt, when all targets exist.
function(ondv_use_moc_wrapper dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${ONDV_MOC_WRAPPER})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    ondv_use_moc_wrapper(${subdir})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ondv_use_moc_wrapper ${CMAKE_SOURCE_DIR})
