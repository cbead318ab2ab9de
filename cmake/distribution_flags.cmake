# Adds the flags Debian builds its packages with (dpkg-buildflags) to every
# target. Every hardening feature is asked for; the reproducible-builds
# path map is left out, so the compiler cache finds the same objects for
# every checkout (the package's binaries are stripped of their paths anyway).
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "QK5_DISTRIBUTION_FLAGS needs dpkg-buildflags (package dpkg-dev)")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
            ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(value UNIX_COMMAND "${value}")
  set(qk5_${kind} ${value})
endforeach()
# -O2 and -g come with the build type; the rest applies to C++ and C alike.
list(REMOVE_ITEM qk5_CXXFLAGS -O2 -g)
add_compile_options(${qk5_CPPFLAGS} ${qk5_CXXFLAGS})
add_link_options(${qk5_LDFLAGS})
message(STATUS "Distribution flags: ${qk5_CPPFLAGS} ${qk5_CXXFLAGS} | ${qk5_LDFLAGS}")
