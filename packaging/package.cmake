# Debian package of everything `cmake --install` puts in place:
#   cpack --config build/<preset>/CPackConfig.cmake
# The shared-library dependencies (C++ runtime, ncurses, utf8proc) are worked out by
# dpkg-shlibdeps from the binaries; lrzsz is what the protocol driver sends
# files with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME folivox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# .invalid: the project publishes no mail address; this one is well formed
# and reaches no one by mistake.
set(CPACK_PACKAGE_CONTACT "The folivox developers <folivox@folivox.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text library door for BBS hosts, with its catalogue editor")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "folivox is a BBS door: callers browse a catalogue of text documents in\n"
    "categories, page through them, search them, download them and look at\n"
    "ANSI pictures. foliedit is the sysop's full-screen catalogue editor.\n"
    "A sample library is installed in /usr/share/folivox/sample.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Debian's copyright file and changelog (compressed as dpkg wants it: no
# name or time stamp, so that the package is the same from every build).
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A stripped install drops, as Debian's packaging does, the compiler's
# version notes that plain strip keeps.
foreach(program folivox foliedit dsz)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()

# What the package would install and depend on, checked without installing
# it (CI also installs it and runs the installed door: scripts/check_package.sh).
add_test(NAME package.contents COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_contents.sh ${CMAKE_BINARY_DIR})
