# Installation and the Debian package.
#   cmake --install build --prefix /usr    the program folder under lib/plenk, its data under
#                                          share/plenk, the plenk launcher, desktop entry, icons,
#                                          udev rule and documents
#   cpack --config build/CPackConfig.cmake the same as a .deb (make package)
# The program folder holds the executable and the effect library; the data folder holds res/, the
# architecture-independent files. Every user works in a per-user copy made from the data folder
# (src/platform/win/UserData.h). Tests and benchmarks are not installed.
set(PLENK_PROGRAM_DIR lib/plenk)
set(PLENK_DATA_DIR share/plenk)
# udev reads packaged rules from /usr/lib/udev/rules.d; under another prefix `make udev` installs
# the rule where udev reads it.
set(PLENK_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule is installed, below the prefix")

install(TARGETS plenk RUNTIME DESTINATION ${PLENK_PROGRAM_DIR})
if(TARGET UiFeatureEffect)
  install(TARGETS UiFeatureEffect LIBRARY DESTINATION ${PLENK_PROGRAM_DIR})
endif()
# The resource tree as shipped (not the build folder's copy, which running programs write to),
# and the catalogue archive, which is built.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/res/ DESTINATION ${PLENK_DATA_DIR}/res
  PATTERN "*.md" EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/bin/res/Home/Icons/Ndevice.zip DESTINATION ${PLENK_DATA_DIR}/res/Home/Icons)

# The mark of an installed program folder: the program then never writes it, whoever runs it
# (root too), and works in each user's per-user copy, made from the data folder the mark names
# (relative to the program folder, so that it holds under any prefix).
file(RELATIVE_PATH data_from_program /prefix/${PLENK_PROGRAM_DIR} /prefix/${PLENK_DATA_DIR})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install/installed CONTENT
  "This program folder belongs to an installation; each user's files live in a per-user copy.\ndata=${data_from_program}\n")
install(FILES ${CMAKE_BINARY_DIR}/install/installed DESTINATION ${PLENK_PROGRAM_DIR})

# The launcher on the PATH: a relative link to the program, so it works under any prefix.
set(launcher ${CMAKE_BINARY_DIR}/install/plenk)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ../${PLENK_PROGRAM_DIR}/plenk ${launcher} SYMBOLIC)
install(FILES ${launcher} DESTINATION bin)

# The desktop entry is named after the program's id (PLENK_APP_ID, the AppStream id), as the
# metainfo's launchable names it.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/plenk.desktop DESTINATION share/applications RENAME ${PLENK_APP_ID}.desktop)
# The project's web address, in the metainfo and the package's Homepage field.
set(PLENK_HOMEPAGE https://www.example.com/plenk/)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_root ${CMAKE_BINARY_DIR}/install/icons)
add_custom_command(OUTPUT ${icon_root}/256x256/apps/plenk.png
  COMMAND scale_icon ${CMAKE_SOURCE_DIR}/res/icon_256.png ${icon_root} ${icon_sizes}
  DEPENDS scale_icon ${CMAKE_SOURCE_DIR}/res/icon_256.png
  COMMENT "Scaling the program icon for the icon theme"
  VERBATIM)
add_custom_target(plenk_icons ALL DEPENDS ${icon_root}/256x256/apps/plenk.png)
install(DIRECTORY ${icon_root}/ DESTINATION share/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/plenk.svg DESTINATION share/icons/hicolor/scalable/apps)
# AppStream metainfo, for software centres (checked with appstreamcli in the package test). It
# names the USB ids of the catalogue, so that a software centre can offer the package for a
# plugged-in mouse.
include(${CMAKE_SOURCE_DIR}/cmake/CatalogIds.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/catalog/Ndevice.json)
plenk_catalog_usb_ids(${CMAKE_SOURCE_DIR}/tools/catalog/Ndevice.json catalog_ids)
list(REMOVE_DUPLICATES catalog_ids)
set(PLENK_MODALIASES "")
foreach(id IN LISTS catalog_ids)
  string(TOUPPER "${id}" id)
  string(REPLACE ":" ";" id "${id}")
  list(GET id 0 vid)
  list(GET id 1 pid)
  string(APPEND PLENK_MODALIASES "    <modalias>usb:v${vid}p${pid}d*</modalias>\n")
endforeach()
set(metainfo ${CMAKE_BINARY_DIR}/install/${PLENK_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/packaging/plenk.metainfo.xml ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION share/metainfo)

# The udev rule, written from the device catalogue the program reads (cmake/UdevRule.cmake).
set(udev_rule ${CMAKE_BINARY_DIR}/install/70-plenk.rules)
add_custom_command(OUTPUT ${udev_rule}
  COMMAND ${CMAKE_COMMAND} -DCATALOG=${CMAKE_SOURCE_DIR}/tools/catalog/Ndevice.json -DOUT=${udev_rule}
    -P ${CMAKE_SOURCE_DIR}/cmake/UdevRule.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/catalog/Ndevice.json ${CMAKE_SOURCE_DIR}/cmake/UdevRule.cmake
    ${CMAKE_SOURCE_DIR}/cmake/CatalogIds.cmake
  COMMENT "Writing the udev rule from the device catalogue"
  VERBATIM)
add_custom_target(plenk_udev_rule ALL DEPENDS ${udev_rule})
install(FILES ${udev_rule} DESTINATION ${PLENK_UDEV_RULES_DIR})

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/install/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/changelog.gz
  COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/install/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/install/changelog
  VERBATIM)
add_custom_target(plenk_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/install/changelog.gz)
configure_file(${CMAKE_SOURCE_DIR}/packaging/plenk.1.in ${CMAKE_BINARY_DIR}/install/plenk.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/plenk.1.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/install/plenk.1 > ${CMAKE_BINARY_DIR}/install/plenk.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/install/plenk.1)
add_custom_target(plenk_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/install/plenk.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/install/plenk.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz
  DESTINATION share/doc/plenk)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plenk)
set(CPACK_PACKAGE_VERSION ${PLENK_VERSION})
set(CPACK_PACKAGE_VENDOR "Plenk developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration utility for a family of gaming mice")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Plenk developers <developers@plenk.invalid>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PLENK_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack starts every continuation line with the one space of the control format.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Plenk finds the mouse (USB cable, 2.4 GHz receiver or Bluetooth LE) among the
HID devices and sets its button functions, DPI levels, report rate, lighting,
power and sensor options in three profiles. It records, edits and uploads
macros, imports and exports configurations, lives in the tray and can start
with the desktop.")
# Library dependencies come from what the program links; libcurl is used without linking (the
# X11 platform plugin comes with libqt6gui6). The program runs without what it recommends: without
# Qt's translations its dialogs stay English; without udev the mouse is reached as root only;
# without a language's font (DejaVu Sans, WenQuanYi Micro Hei for Chinese, Japanese and Korean,
# Loma for Thai) its texts take another face the desktop has; without xdg-utils its web links
# (the website, the manual) open nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, udev, fonts-dejavu-core, fonts-wqy-microhei, fonts-tlwg-loma-ttf, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
