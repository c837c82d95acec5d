# What `cmake --install` puts where: the library and its header where
# compilers and loaders look, a CMake package (find_package(framewick_brimbox))
# and a pkg-config file for hosts that link or locate the library, the brimbox
# tool, the frei0r plug-ins where ffmpeg and MLT look for them, and the
# descriptions that make them native effects in Kdenlive and Shotcut.
include(CMakePackageConfigHelpers)

install(TARGETS framewick_brimbox EXPORT framewick_brimbox_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# CMake package: the imported target framewick_brimbox::framewick_brimbox.
set(BRIMBOX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/framewick_brimbox)
install(EXPORT framewick_brimbox_targets
  NAMESPACE framewick_brimbox::
  FILE framewick_brimbox_targets.cmake
  DESTINATION ${BRIMBOX_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/framewick_brimboxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/framewick_brimboxConfig.cmake
  INSTALL_DESTINATION ${BRIMBOX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/framewick_brimboxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/framewick_brimboxConfig.cmake
              ${PROJECT_BINARY_DIR}/framewick_brimboxConfigVersion.cmake
  DESTINATION ${BRIMBOX_CMAKE_PACKAGE_DIR})

# pkg-config file. Its prefix is found from its own place, so the installed
# tree can be moved as a whole.
set(BRIMBOX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH BRIMBOX_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${BRIMBOX_PKGCONFIG_DIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" BRIMBOX_PKGCONFIG_TO_PREFIX "${BRIMBOX_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/framewick_brimbox.pc.in ${PROJECT_BINARY_DIR}/framewick_brimbox.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/framewick_brimbox.pc DESTINATION ${BRIMBOX_PKGCONFIG_DIR})

# The command-line host, when it is built; it finds the library from its own place.
if(TARGET brimbox)
  get_target_property(brimbox_rpath brimbox INSTALL_RPATH)
  if(NOT brimbox_rpath)
    file(RELATIVE_PATH bindir_to_libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(brimbox PROPERTIES INSTALL_RPATH "$ORIGIN/${bindir_to_libdir}")
  endif()
  install(TARGETS brimbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Its manual page and bash completion, where man and bash-completion look.
  get_target_property(brimbox_man_page brimbox BRIMBOX_MAN_PAGE)
  if(brimbox_man_page)
    install(FILES ${brimbox_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  get_target_property(brimbox_completion brimbox BRIMBOX_COMPLETION)
  install(FILES ${brimbox_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME brimbox)
endif()

# The frei0r plug-ins, flat in lib/frei0r-1, one of the directories ffmpeg and
# MLT search. Each finds the library through its run path.
if(BRIMBOX_FREI0R_PLUGINS)
  install(TARGETS ${BRIMBOX_FREI0R_PLUGINS} LIBRARY DESTINATION ${BRIMBOX_FREI0R_INSTALL_DIR})
endif()

# Kdenlive reads effect descriptions from share/kdenlive/effects under every
# data directory (per user too); Shotcut only from its own qml/filters folder.
set(editor_install_dirs "")
if(BRIMBOX_EDITOR_FILES_DIR)
  install(DIRECTORY ${BRIMBOX_EDITOR_FILES_DIR}/kdenlive/ DESTINATION ${BRIMBOX_KDENLIVE_EFFECTS_DIR})
  install(DIRECTORY ${BRIMBOX_EDITOR_FILES_DIR}/shotcut/ DESTINATION ${BRIMBOX_SHOTCUT_FILTERS_DIR})
  set(editor_install_dirs ${BRIMBOX_KDENLIVE_EFFECTS_DIR} ${BRIMBOX_SHOTCUT_FILTERS_DIR})
endif()

# An install into a scratch prefix, used as hosts would use it. Built with the
# sanitizers, the installed library could only be loaded by instrumented
# programs, so the check runs in ordinary builds only.
if(BRIMBOX_TESTS AND NOT BRIMBOX_SANITIZE)
  add_test(NAME install_tree_serves_hosts
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install_test.sh ${PROJECT_BINARY_DIR} ${CMAKE_C_COMPILER}
            ${CMAKE_COMMAND} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR} ${BRIMBOX_FREI0R_INSTALL_DIR}
            ${BRIMBOX_EFFECT_COUNT} ${editor_install_dirs})
endif()
