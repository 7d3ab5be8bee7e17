# What `cmake --install` puts where, and the .deb and .tar.gz CPack makes of it (scripts/package).
#
#   lib/orvendal/orvendal-updater            the updater, which a maker copies into the product
#   lib/orvendal/Languages/English.lng       beside it, where the updater looks for Languages/
#   lib/orvendal/orvendal-publish            the maker's publisher
#   bin/orvendal-publish                     a link to it, so it is on the PATH
#   share/doc/orvendal/copyright             the licence (LICENSE)
#   share/doc/orvendal/changelog.Debian.gz   the package's changelog (Debian's policy)
#
# The updater lives in the product's installation directory and updates that directory, so it is
# never run from here: the package is how a maker gets the programs and their libraries.

set(ORVENDAL_INSTALL_DIR lib/orvendal)
install(TARGETS orvendal-updater orvendal-publish RUNTIME DESTINATION ${ORVENDAL_INSTALL_DIR})
install(FILES Languages/English.lng DESTINATION ${ORVENDAL_INSTALL_DIR}/Languages)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
file(CREATE_LINK ../${ORVENDAL_INSTALL_DIR}/orvendal-publish ${CMAKE_BINARY_DIR}/package/orvendal-publish
    SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/orvendal-publish DESTINATION bin)
install(FILES LICENSE DESTINATION share/doc/orvendal RENAME copyright)

# The package's Debian revision: orvendal_<version>-<revision>. A package built again at the same
# version with other settings (a new key, another server) needs a higher one, or apt-get keeps
# the package installed and says nothing (or install it with apt-get install --reinstall).
set(ORVENDAL_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package (orvendal_<version>-<revision>)")
if(NOT ORVENDAL_PACKAGE_RELEASE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "ORVENDAL_PACKAGE_RELEASE is \"${ORVENDAL_PACKAGE_RELEASE}\"; give a whole number from 1 up")
endif()

# Debian's changelog of the package, compressed as its policy asks (no time stamp in the header).
string(TIMESTAMP ORVENDAL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/package/changelog.Debian
    @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz
    COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/package/changelog.Debian
    DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.Debian)
add_custom_target(orvendal-package-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz DESTINATION share/doc/orvendal)

# The packages Debian must install with ours, beyond the ones dpkg-shlibdeps finds from what the
# programs link: the libraries the programs open by name at run time (dlopen), which no tool can
# see. One entry per library; a new one (libzstd, say) is one more line here.
set(ORVENDAL_RUNTIME_PACKAGES
    "libcurl4 (>= 7.88)"   # libcurl.so.4: every transfer
    "libsodium23"          # libsodium.so.23: checking and making signatures
    "libssl3"              # libcrypto.so.3: SHA-256 of the files
)
list(JOIN ORVENDAL_RUNTIME_PACKAGES ", " ORVENDAL_RUNTIME_DEPENDS)

set(CPACK_PACKAGE_NAME orvendal)
set(CPACK_PACKAGE_VENDOR "The Orvendal developers")
set(CPACK_PACKAGE_CONTACT "Orvendal developers <developers@orvendal.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "updater for a desktop program, and its publisher")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "orvendal-updater brings a desktop program's installation directory up to the"
    "release its maker publishes: it fetches a signed manifest over HTTP, downloads"
    "the changed files, replaces them with backups and checks every file."
    "orvendal-publish writes that manifest, signs it and lays out the files to serve."
    "A maker copies the updater into the product's installation directory.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME orvendal-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVENDAL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${ORVENDAL_RUNTIME_DEPENDS})
# minisign makes the keys; zstd checks the patches orvendal-publish --patches-from writes.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "minisign, zstd")

include(CPack)
