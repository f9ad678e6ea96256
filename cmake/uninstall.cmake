# Removes what the installs of this build tree wrote, in every prefix it
# was installed into, as cmake/install-manifest.cmake listed them, one list
# per prefix in TOLVANE_UNINSTALL_LISTS: every file, then every directory
# an install made, deepest first, once it is empty. A directory that was
# there before the install is never removed, nor one that holds anything
# else. The lists are read whole before anything is removed, and a list
# that names a file outside its own prefix, or a directory that is neither
# in it nor one of its parents (which an install into a missing prefix
# makes), is refused, and so are all the others with it: nothing is
# removed then.
file(GLOB manifests "${TOLVANE_UNINSTALL_LISTS}/*.txt")
if(NOT manifests)
  message(FATAL_ERROR "nothing to uninstall: no list in ${TOLVANE_UNINSTALL_LISTS} (run cmake --install first)")
endif()
# Whether `path` is `directory` or lies below it, both normalised.
function(tolvane_within path directory result)
  string(REGEX REPLACE "/$" "" directory "${directory}")
  string(FIND "${path}/" "${directory}/" at)
  if(at EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(files "")
set(directories "")
set(prefixes "")
foreach(manifest IN LISTS manifests)
  file(STRINGS "${manifest}" lines)
  list(POP_FRONT lines first)
  if(NOT first MATCHES "^prefix (/.*)$")
    message(FATAL_ERROR "${manifest} does not begin with its prefix; nothing was removed")
  endif()
  set(prefix "${CMAKE_MATCH_1}")
  list(APPEND prefixes "${prefix}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    set(path "${line}")
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
    tolvane_within("${path}" "${prefix}" inside)
    if(line MATCHES "/$")
      tolvane_within("${prefix}" "${path}" parent)
      if(NOT inside AND NOT parent)
        message(FATAL_ERROR "${manifest}, the list of ${prefix}, names the directory ${line}, which is neither in it "
                            "nor one of its parents; nothing was removed")
      endif()
      list(APPEND directories "${path}")
    elseif(inside AND NOT path STREQUAL prefix)
      list(APPEND files "${path}")
    else()
      message(FATAL_ERROR "${manifest}, the list of ${prefix}, names ${line}, which lies outside it; nothing was removed")
    endif()
  endforeach()
endforeach()
foreach(prefix IN LISTS prefixes)
  message(STATUS "uninstalling from ${prefix}")
endforeach()
list(REMOVE_DUPLICATES files)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
list(REMOVE_DUPLICATES directories)
# Deepest first, so that a directory is empty once its own are gone, and
# after every prefix's files, so that one prefix inside another empties
# the outer one's directories too.
list(SORT directories ORDER DESCENDING)
foreach(directory IN LISTS directories)
  file(GLOB left "${directory}/*" "${directory}/.*")
  if(IS_DIRECTORY "${directory}" AND NOT IS_SYMLINK "${directory}" AND NOT left)
    message(STATUS "removing ${directory}")
    # rmdir removes only an empty directory, whatever came into it meanwhile.
    execute_process(COMMAND rmdir "${directory}" RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "${directory} was left: it is no longer empty")
    endif()
  endif()
endforeach()
file(REMOVE ${manifests})
