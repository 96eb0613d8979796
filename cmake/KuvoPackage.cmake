# The installed layout and the Debian package (CPack). The programs find their shipped files
# relative to themselves (common/install_layout.h), so the folders below are the only place that
# names them.
include(GNUInstallDirs)

set(KUVO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kuvo)        # config.300, quor.wav
set(KUVO_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/kuvo)   # quor_format
set(KUVO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kuvo)

set(KUVO_PACKAGE_MAINTAINER "KUVO desktop suite maintainers <maintainers@kuvo.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kuvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KUVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop software for the KUVO field recorder")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Programs for the KUVO field recorder, a 1- or 3-channel, 24-bit, GPS-timed\n"
  "data logger: QuorMonitor and QuorPlotter decode, plot, check and record the\n"
  "recorder's live serial stream; Quor_SetUp edits its configuration with\n"
  "battery, card and GPS-drift estimates; QuorCopy_F copies its memory card to\n"
  "one or two drives, verifies the copies and formats the card keeping its\n"
  "configuration. The kuvo command runs the same code without a window, and\n"
  "simulates a recorder for tests and training.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from dpkg-shlibdeps; what is loaded at run time as a
# plug-in (the windows' display platform), found by name (the pictures' font) or started as a
# program is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosfstools, exfatprogs, udisks2")
include(CPack)
