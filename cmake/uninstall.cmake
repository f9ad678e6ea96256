# Removes every file that the last `cmake --install` of this build tree
# wrote, as its install rules listed them. Directories are left: they may
# be shared with other software.
set(manifest "${TOLVANE_UNINSTALL_MANIFEST}")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing to uninstall: ${manifest} is missing (run cmake --install first)")
endif()
file(STRINGS "${manifest}" files)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
file(REMOVE "${manifest}")
