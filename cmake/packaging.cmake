# The Debian packages (cpack -G DEB), one per install component:
#   annosift          component `command`: the command, its manual page and
#                     its bash completion;
#   python3-annosift  component `python`: the Python package, for the one
#                     Python 3 version it is built for (when it is built).
# Each carries the copyright file and the changelog. Included at the end of
# the top-level CMakeLists.txt, after every install rule.
include(GNUInstallDirs)

set(ANNOSIFT_PACKAGE_MAINTAINER "annosift authors <annosift@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
if(ANNOSIFT_PACKAGE_MAINTAINER STREQUAL "annosift developers <annosift@localhost>")
  # The former default, which is no mail address, in an older build tree.
  set(ANNOSIFT_PACKAGE_MAINTAINER "annosift authors <annosift@example.org>"
      CACHE STRING "Maintainer field of the Debian packages" FORCE)
endif()
set(deb_dir ${CMAKE_CURRENT_LIST_DIR}/deb)

# The copyright file and the changelog (compressed as Debian wants it) in
# /usr/share/doc/PACKAGE.
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${deb_dir}/changelog > ${changelog}
  DEPENDS ${deb_dir}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(annosift_changelog ALL DEPENDS ${changelog})
set(package_components command)
set(package_command annosift)
if(ANNOSIFT_PYTHON_MODULE)
  list(APPEND package_components python)
  set(package_python python3-annosift)
endif()
foreach(component ${package_components})
  install(FILES ${deb_dir}/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_${component}}
    COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME annosift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the annosift authors")
set(CPACK_PACKAGE_CONTACT "${ANNOSIFT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install rules see the prefix /usr itself (and the staging directory
# as DESTDIR), so that the Python package goes where Debian's Python looks.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${package_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# libc6, libstdc++6, libgcc-s1 and libexpat1, as dpkg-shlibdeps finds them
# in the binary and in the compiled module.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME annosift)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_COMMAND_DESCRIPTION
"cleans Pascal VOC object-detection datasets
annosift writes a cleaned copy of a Pascal VOC dataset: objects whose box
has no whole-pixel width or height, or an extreme shape, are removed, and
annotations left without any object are dropped. Every kept annotation is
written beside a byte copy of its image; the input is never modified.
.
This package holds the command annosift, its manual page and its bash
completion.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-annosift)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The compiled module is for this one Python 3 version.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${ANNOSIFT_PYTHON_DEPENDS}")
# Byte-compiled on installation, cleaned up on removal.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${deb_dir}/postinst ${deb_dir}/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"Python 3 module that cleans Pascal VOC object-detection datasets
annosift writes a cleaned copy of a Pascal VOC dataset: objects whose box
has no whole-pixel width or height, or an extreme shape, are removed, and
annotations left without any object are dropped. Every kept annotation is
written beside a byte copy of its image; the input is never modified.
.
This package holds the Python 3 module annosift, which runs the same job
as the command and returns its counts, and python3 -m annosift.")

include(CPack)

if(BUILD_TESTING)
  if(ANNOSIFT_PYTHON_MODULE)
    set(python_check ${Python3_EXECUTABLE} ${ANNOSIFT_PYTHON_USR_DIR})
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
  set_tests_properties(package.deb PROPERTIES TIMEOUT 180)
endif()
