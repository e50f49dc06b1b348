# Installation and the Debian package.
#
# Every layout keeps the program's own rules: one program folder holds the window program
# "KEST update utility", the companion tolvoHelperUpdate that replaces it, kest, and the
# interface tables in Language/ (the pictures are inside the window program); option.ini and
# the self-update's temp/ belong beside them. bin/ links `kest` and `kest-update-utility` (the
# window program under a name without blanks) to the program folder, and share/ holds the
# desktop entry and the icon.
#
#   component "user" (a plain `cmake --install`, and scripts/install into ~/.local):
#     <prefix>/lib/kest-update-utility/   the program folder, the user's own: option.ini
#                                         lives there and the program can replace itself
#     <prefix>/bin/kest, kest-update-utility -> ../lib/kest-update-utility/...
#   component "package" (only when asked for by name; the Debian package, prefix /usr):
#     /usr/lib/kest-update-utility/       the program folder, read-only for the user: option.ini
#                                         then lives in ~/.config/kest-update-utility/ (not
#                                         /opt, which Debian's packages leave to the admin)
#     /usr/bin/kest, kest-update-utility -> ../lib/kest-update-utility/...
#     /usr/share/doc/kest-update-utility/copyright, changelog.gz
#   both: <prefix>/share/applications/kest-update-utility.desktop,
#         <prefix>/share/icons/hicolor/<N>x<N>/apps/kest-update-utility.png,
#         <prefix>/share/metainfo/kest-update-utility.metainfo.xml (what software centres show),
#         <prefix>/share/man/man1/kest.1.gz, kest-update-utility.1.gz (made from the programs'
#         help, man/CMakeLists.txt), <prefix>/share/bash-completion/completions/kest, and
#         kest's zsh completion _kest in <prefix>/share/zsh/site-functions (user) or in
#         Debian's /usr/share/zsh/vendor-completions (package)

set(KEST_PROGRAM_FOLDER lib/kest-update-utility)

# The icon sizes and pictures, as the program registers them (app/ui/desktop_registration.cpp).
set(kest_icons 256=128 48=128-48 32=128-32 16=128-16)

# The software centres' description, with the program's version.
configure_file(${PROJECT_SOURCE_DIR}/resources/kest-update-utility.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/generated/kest-update-utility.metainfo.xml @ONLY)

# kest_install_layout(COMPONENT name PROGRAM_FOLDER folder ZSH_COMPLETIONS folder
#                     [EXCLUDE_FROM_ALL])
# PROGRAM_FOLDER is relative to the prefix, or absolute; ZSH_COMPLETIONS relative to it.
function(kest_install_layout)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "COMPONENT;PROGRAM_FOLDER;ZSH_COMPLETIONS" ""
                        ${ARGN})
  set(common COMPONENT ${ARG_COMPONENT})
  if(ARG_EXCLUDE_FROM_ALL)
    list(APPEND common EXCLUDE_FROM_ALL)
  endif()
  set(programs kest tolvo_helper_update)
  set(links "kest=kest")
  set(window_program "")
  if(TARGET kest_update_utility)
    list(APPEND programs kest_update_utility)
    set(window_program "KEST update utility")
    list(APPEND links "kest-update-utility=${window_program}")
  endif()

  install(TARGETS ${programs} RUNTIME DESTINATION "${ARG_PROGRAM_FOLDER}" ${common})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Language DESTINATION "${ARG_PROGRAM_FOLDER}"
          ${common} FILES_MATCHING PATTERN "*.xml")
  install(FILES ${KEST_MAN_FOLDER}/kest.1.gz DESTINATION share/man/man1 ${common})
  install(FILES ${PROJECT_SOURCE_DIR}/completions/kest.bash
          DESTINATION share/bash-completion/completions RENAME kest ${common})
  install(FILES ${PROJECT_SOURCE_DIR}/completions/_kest DESTINATION "${ARG_ZSH_COMPLETIONS}"
          ${common})
  if(window_program)
    install(FILES ${KEST_MAN_FOLDER}/kest-update-utility.1.gz DESTINATION share/man/man1
            ${common})
    install(FILES ${PROJECT_BINARY_DIR}/generated/kest-update-utility.metainfo.xml
            DESTINATION share/metainfo ${common})
    foreach(icon IN LISTS kest_icons)
      string(REPLACE "=" ";" icon "${icon}")
      list(GET icon 0 pixels)
      list(GET icon 1 picture)
      install(FILES ${PROJECT_SOURCE_DIR}/resources/images/${picture}.png
              DESTINATION share/icons/hicolor/${pixels}x${pixels}/apps
              RENAME kest-update-utility.png ${common})
    endforeach()
  endif()

  # The links and the desktop entry need the final paths, known only at install time.
  if(IS_ABSOLUTE "${ARG_PROGRAM_FOLDER}")
    set(folder "${ARG_PROGRAM_FOLDER}")
  else()
    set(folder "\${prefix}/${ARG_PROGRAM_FOLDER}")
  endif()
  install(CODE "
    string(REGEX REPLACE \"/+$\" \"\" prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(KEST_PROGRAM_FOLDER \"${folder}\")
    set(KEST_BIN_FOLDER \"\${prefix}/bin\")
    set(KEST_APPLICATIONS \"\${prefix}/share/applications\")
    set(KEST_LINKS \"${links}\")
    set(KEST_WINDOW_PROGRAM \"${window_program}\")
    set(KEST_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/kest-update-utility.desktop.in\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/KestDesktopEntry.cmake\")
  " ${common})
endfunction()

kest_install_layout(COMPONENT user PROGRAM_FOLDER ${KEST_PROGRAM_FOLDER}
                    ZSH_COMPLETIONS share/zsh/site-functions)
kest_install_layout(COMPONENT package PROGRAM_FOLDER ${KEST_PROGRAM_FOLDER}
                    ZSH_COMPLETIONS share/zsh/vendor-completions EXCLUDE_FROM_ALL)

# What every Debian package carries in its doc folder: the copyright, and a changelog
# (gzipped, as the policy wants it) that names this version.
set(kest_doc ${PROJECT_BINARY_DIR}/generated/doc)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${kest_doc}/changelog @ONLY)
add_custom_command(OUTPUT ${kest_doc}/changelog.gz
  COMMAND gzip -9nfk ${kest_doc}/changelog
  DEPENDS ${kest_doc}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${kest_doc}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${kest_doc}/changelog.gz
        DESTINATION share/doc/kest-update-utility COMPONENT package EXCLUDE_FROM_ALL)

# ---- The Debian package (scripts/package: cpack in the build folder) ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kest-update-utility)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KEST")
set(CPACK_PACKAGE_CONTACT "KEST update utility developers <kest-update-utility@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps the storage card of a KEST scanner up to date")
# Lines of at most 80 characters, as the package's control file wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "The KEST update utility logs in to the maker's update server with a member
account, shows which car-brand packages and system programs the server offers
beside the versions already on the scanner's storage card, and updates the
chosen ones. It also deletes older versions and changes the account's details
and password. The package holds the window program, the command-line program
kest and the companion that replaces the window program.")
# Only the package layout; the tests, benchmarks and tools of the build stay out.
set(CPACK_COMPONENTS_ALL package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with DESTDIR, so that every path lands inside the package as it is.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages come from dpkg-shlibdeps; Qt loads its display plugins
# (offscreen, xcb, wayland) at run time, which no library dependency names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The interface in Chinese, Japanese and Korean needs a font with their characters.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
include(CPack)
