# The Debian package (cpack -G DEB): the command, its manual page and, when
# it is built, the Python package annosift. Included at the end of the
# top-level CMakeLists.txt, after every install rule.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME annosift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "annosift")
set(ANNOSIFT_PACKAGE_MAINTAINER "annosift developers <annosift@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ANNOSIFT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cleans Pascal VOC object-detection datasets")
set(CPACK_PACKAGE_DESCRIPTION
    "annosift writes a cleaned copy of a Pascal VOC dataset: objects whose box has no whole-pixel width or height, or an extreme shape, are removed, and annotations left without any object are dropped. The package holds the command annosift and the Python 3 module annosift.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libc6, libstdc++6, libgcc-s1 and libexpat1, as dpkg-shlibdeps finds them
# in the binary and the compiled module.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ANNOSIFT_PYTHON_MODULE)
  # The compiled module is for this one Python 3 version.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ANNOSIFT_PYTHON_DEPENDS}")
  # Byte-compiled on installation, cleaned up on removal.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/deb/postinst ${CMAKE_CURRENT_LIST_DIR}/deb/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)

if(BUILD_TESTING)
  if(ANNOSIFT_PYTHON_MODULE)
    set(python_check ${Python3_EXECUTABLE} ${ANNOSIFT_PYTHON_INSTALL_DIR})
  else()
    set(python_check "" "")
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/examples/demo/Annotations)
    set(demo ${CMAKE_SOURCE_DIR}/examples/demo)
  else()
    set(demo "")
  endif()
  add_test(NAME package.deb
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-package
            ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} $<TARGET_FILE:annosift>
            "${demo}" ${python_check})
  set_tests_properties(package.deb PROPERTIES TIMEOUT 120)
endif()
