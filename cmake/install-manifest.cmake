# Run by `cmake --install` twice, first and last (TOLVANE_INSTALL_STEP
# "before" and "after"), for the uninstall target (cmake/uninstall.cmake).
# Each installation prefix has a list of its own in the directory
# TOLVANE_UNINSTALL_LISTS, named by the prefix's SHA-256, so that an
# install into one prefix leaves another prefix's list as it was. Before
# anything is installed it notes which directories the install will have
# to make (each destination in TOLVANE_INSTALL_DIRECTORIES and its missing
# parents); after, it gives each of those mode 0755 and writes the
# prefix's list: "prefix " and the prefix, then every file the install
# wrote, one a line, then every directory it made, with a trailing "/". A
# directory an earlier install into the same prefix made stays listed
# while it is there: the second install finds it, but it is still the
# install's own. Only a real install keeps a list: CPack's staging
# installs (into its own tree, or with DESTDIR) leave the lists alone.
# This runs inside the install script, under no policy settings of the
# project's: it uses nothing that depends on one (no IN_LIST, no
# while(TRUE)).
if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
  # The prefix as the paths below it are written: absolute, normalised,
  # without a trailing "/".
  get_filename_component(_tolvane_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  cmake_path(NORMAL_PATH _tolvane_prefix)
  string(REGEX REPLACE "(.)/$" "\\1" _tolvane_prefix "${_tolvane_prefix}")
  string(SHA256 _tolvane_list "${_tolvane_prefix}")
  set(_tolvane_list "${TOLVANE_UNINSTALL_LISTS}/${_tolvane_list}.txt")
  if(TOLVANE_INSTALL_STEP STREQUAL "before")
    set(_tolvane_made_before "")
    if(EXISTS "${_tolvane_list}")
      file(STRINGS "${_tolvane_list}" _tolvane_made_before REGEX "/$")
    endif()
    set(TOLVANE_MADE_DIRECTORIES "")
    foreach(_tolvane_directory IN LISTS TOLVANE_INSTALL_DIRECTORIES)
      if(NOT IS_ABSOLUTE "${_tolvane_directory}")
        set(_tolvane_directory "${_tolvane_prefix}/${_tolvane_directory}")
      endif()
      cmake_path(NORMAL_PATH _tolvane_directory)
      string(REGEX REPLACE "(.)/$" "\\1" _tolvane_directory "${_tolvane_directory}")
      # Up to the root: the missing ones are made now, the ones an earlier
      # install made were made by it.
      set(_tolvane_more 1)
      while(_tolvane_more)
        list(FIND _tolvane_made_before "${_tolvane_directory}/" _tolvane_earlier)
        if(NOT EXISTS "${_tolvane_directory}" AND NOT IS_SYMLINK "${_tolvane_directory}")
          list(APPEND TOLVANE_MADE_DIRECTORIES "${_tolvane_directory}/")
        elseif(_tolvane_earlier GREATER -1 AND IS_DIRECTORY "${_tolvane_directory}"
               AND NOT IS_SYMLINK "${_tolvane_directory}")
          list(APPEND TOLVANE_MADE_DIRECTORIES "${_tolvane_directory}/")
        endif()
        get_filename_component(_tolvane_parent "${_tolvane_directory}" DIRECTORY)
        if(_tolvane_parent STREQUAL _tolvane_directory OR _tolvane_parent STREQUAL "")
          set(_tolvane_more 0)
        else()
          set(_tolvane_directory "${_tolvane_parent}")
        endif()
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES TOLVANE_MADE_DIRECTORIES)
  elseif(TOLVANE_INSTALL_STEP STREQUAL "after")
    # The directories the install made are 0755 whatever the umask it ran
    # under: CMake makes them with mkdir, which applies it, and sudo keeps
    # a user's stricter one, so that under 077 they would be root's alone
    # and the program and its page out of everyone else's reach.
    foreach(_tolvane_directory IN LISTS TOLVANE_MADE_DIRECTORIES)
      if(IS_DIRECTORY "${_tolvane_directory}" AND NOT IS_SYMLINK "${_tolvane_directory}")
        file(CHMOD "${_tolvane_directory}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endforeach()
    set(_tolvane_lines "prefix ${_tolvane_prefix}" ${CMAKE_INSTALL_MANIFEST_FILES} ${TOLVANE_MADE_DIRECTORIES})
    list(JOIN _tolvane_lines "\n" _tolvane_text)
    file(MAKE_DIRECTORY "${TOLVANE_UNINSTALL_LISTS}")
    file(WRITE "${_tolvane_list}" "${_tolvane_text}\n")
  endif()
endif()
