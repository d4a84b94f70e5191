# `make package`: a Debian package of what `cmake --install` installs, built
# by CPack's DEB generator into build/vemtor_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemtor)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# CPack puts the summary on the first line of the description, before this.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vemtor shows one fixed 3D scene and flies a camera around it: a ground
disk with a dark ring, two windmills whose sails turn, two passages and
three coloured towers, drawn with OpenGL 3.3 in an SDL window, on X11 or
Wayland. It starts full screen; its menu entry also offers a window.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEMTOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# Depends comes from the libraries the program links, as dpkg-shlibdeps reads
# them from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libdecor draws the title bar of a window on Wayland with this plugin; SDL
# runs without it, with no title bar.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libdecor-0-plugin-1-cairo)
# The package carries the program without its debug information.
set(CPACK_STRIP_FILES ON)
# CPack installs into its staging folder with the prefix /usr, so the menu
# entry, written at install time, names /usr/share/vemtor.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# CPack installs the project after building its "preinstall" target; that
# target then needs only what installs, the program, not the test suite.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
