# Hardening: the compile and link flags that dpkg-buildflags gives Debian
# packages with every hardening feature on (fortified functions, stack
# protector, format checks, RELRO and BIND_NOW). Optimisation and debug
# flags stay those of the build type. Left out of Debug builds (fortified
# functions need optimisation) and of sanitizer and fuzz builds, and where
# dpkg-buildflags is missing.
option(ANNOSIFT_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
find_program(ANNOSIFT_DPKG_BUILDFLAGS dpkg-buildflags)

# annosift_buildflags(VAR OUT): the flags dpkg-buildflags gives for VAR
# (CPPFLAGS, CXXFLAGS, LDFLAGS), without -O and -g options.
function(annosift_buildflags var out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
            ${ANNOSIFT_DPKG_BUILDFLAGS} --get ${var}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-[Og]")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(NOT ANNOSIFT_HARDENING OR ANNOSIFT_SANITIZE OR ANNOSIFT_FUZZ
   OR CMAKE_BUILD_TYPE STREQUAL Debug)
  return()
endif()
if(NOT ANNOSIFT_DPKG_BUILDFLAGS)
  message(STATUS "annosift: dpkg-buildflags not found; building without hardening flags")
  return()
endif()
annosift_buildflags(CPPFLAGS cppflags)
annosift_buildflags(CXXFLAGS cxxflags)
annosift_buildflags(LDFLAGS ldflags)
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
