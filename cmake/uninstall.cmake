# Removes what an install wrote, as listed in its manifest:
#   cmake -DMANIFEST=build/install_manifest.txt -P cmake/uninstall.cmake
# and what the manifest EXTRA_MANIFEST lists, when that file exists (the
# reference solutions, installed as a component of their own).
# Then removes the folders of tami's own (a path component named tami, such
# as share/doc/tami) that are left empty; shared folders such as bin or
# share/vim/vimfiles/syntax stay.
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: no install manifest ${MANIFEST}: nothing was installed from this build folder")
endif()
file(STRINGS "${MANIFEST}" files)
if(EXTRA_MANIFEST AND EXISTS "${EXTRA_MANIFEST}")
  file(STRINGS "${EXTRA_MANIFEST}" extra)
  list(APPEND files ${extra})
endif()
set(folders "")
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder MATCHES "/tami(/|$)")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
# Deepest first, so that a folder is empty once its subfolders are gone.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
