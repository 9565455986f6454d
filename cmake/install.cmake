# What `make install` and the Debian package install, and the script `make uninstall` runs.
# The version of project() is the one version of Kavrel: it reaches the man page here and the
# Debian package through scripts/build-deb.

set(KAVREL_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  CACHE STRING "Where the bash completion goes, below the prefix")
set(KAVREL_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
  CACHE STRING "Where the zsh completion goes, below the prefix (Debian's packages use share/zsh/vendor-completions)")

configure_file(${CMAKE_SOURCE_DIR}/kavrel.1.in ${CMAKE_BINARY_DIR}/kavrel.1 @ONLY)

# Both completions carry the same state-address reader, written once.
file(READ ${CMAKE_SOURCE_DIR}/completions/state-addresses.sh KAVREL_STATE_ADDRESSES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/completions/state-addresses.sh)
configure_file(${CMAKE_SOURCE_DIR}/completions/kavrel.bash.in ${CMAKE_BINARY_DIR}/completions/kavrel @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/completions/kavrel.zsh.in ${CMAKE_BINARY_DIR}/completions/_kavrel @ONLY)

install(TARGETS kavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/kavrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/completions/kavrel DESTINATION ${KAVREL_BASH_COMPLETION_DIR})
install(FILES ${CMAKE_BINARY_DIR}/completions/_kavrel DESTINATION ${KAVREL_ZSH_COMPLETION_DIR})

# The same files, below the prefix, for the uninstall script (the staged install test checks
# that the two lists agree).
set(KAVREL_INSTALLED_FILES
  ${CMAKE_INSTALL_BINDIR}/kavrel
  ${CMAKE_INSTALL_MANDIR}/man1/kavrel.1
  ${KAVREL_BASH_COMPLETION_DIR}/kavrel
  ${KAVREL_ZSH_COMPLETION_DIR}/_kavrel)
configure_file(${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
# And one a line, for the write-access check that runs before make install and make uninstall.
list(JOIN KAVREL_INSTALLED_FILES "\n" kavrel_installed_lines)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/installed-files.txt CONTENT "${kavrel_installed_lines}\n")
