# Removes every file that the last `cmake --install` of this build tree
# wrote, as listed in its install_manifest.txt. Directories are left: they
# may be shared with other software.
set(manifest "${CMAKE_BINARY_DIR}/install_manifest.txt")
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
