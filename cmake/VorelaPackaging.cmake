# `cpack` in the release build folder makes both packages of the program:
#  - vorela-<version>-<build>-linux-x86_64.tar.gz: the user-owned layout the updater replaces,
#    unpacked under ~/.local/opt/vorela: versions/<build>/ holds the program and what it reads,
#    `current` is a link to it; `current/bin/vorela --install-desktop-entry` adds the launcher.
#  - vorela_<version>-<build>_amd64.deb for Debian 12 under /usr, its dependencies read from the
#    shared libraries; the package manager updates it, so its updater never starts.
include(GNUInstallDirs)
# cpack installs what is built; it never builds every target first (the packaging test builds vorela).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_PACKAGE_NAME vorela)
set(CPACK_PACKAGE_VENDOR "Vorela")
set(CPACK_PACKAGE_CONTACT "Vorela Support <support@vorela.app>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice assistant that reads text aloud and takes dictation")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorela reads text aloud from any application (the selection, the focused
field or the text of a screenshot) and types what you dictate into any text
field. It runs on X11 desktops and in the Wayland sessions of KDE Plasma,
GNOME and sway; on GNOME and sway its shortcuts are commands bound to keys in
the desktop's own settings.")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_VORELA_BUILD_NUMBER "${VORELA_BUILD_NUMBER}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/VorelaCPackOptions.cmake")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vorela.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the shared libraries do not name: the QML modules, the platform plugin and the data the
# speech, text recognition and recognizer libraries read.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-shapes, \
qml6-module-qtqml-workerscript, qml6-module-qt5compat-graphicaleffects, qml6-module-qt-labs-lottieqt, \
qt6-qpa-plugins, libqt6svg6, espeak-ng-data, tesseract-ocr-eng, pocketsphinx-en-us")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/vorela/usr/lib/vorela")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)


# What the Debian package needs beside the program (the tarball carries them too): the copyright,
# a changelog and the manual page, compressed as Debian expects (gzip -9n, no time stamp).
string(TIMESTAMP _vorela_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
set(_vorela_doc_dir "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_vorela_doc_dir}")
file(WRITE "${_vorela_doc_dir}/changelog"
     "vorela (${PROJECT_VERSION}+${VORELA_BUILD_NUMBER}) unstable; urgency=medium\n\n"
     "  * Build ${VORELA_BUILD_NUMBER} of version ${PROJECT_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${_vorela_changelog_date}\n")
execute_process(COMMAND gzip -9nf -k "${_vorela_doc_dir}/changelog")
configure_file("${PROJECT_SOURCE_DIR}/packaging/vorela.1" "${_vorela_doc_dir}/vorela.1" COPYONLY)
execute_process(COMMAND gzip -9nf -k "${_vorela_doc_dir}/vorela.1")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${_vorela_doc_dir}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorela)
install(FILES "${_vorela_doc_dir}/vorela.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides" DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vorela)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}+${VORELA_BUILD_NUMBER}")

# A build installed into <prefix>/versions/<build> (the tarball's layout): `current` beside
# `versions` names it.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"/versions/([^/]+)$\")
    set(_build \"\${CMAKE_MATCH_1}\")
    file(CREATE_LINK \"versions/\${_build}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/../../current\" SYMBOLIC)
  endif()
")

include(CPack)
