# cpack -G DEB in a Release build folder makes trelvano_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME trelvano)
set(CPACK_PACKAGE_VENDOR "Trelvano developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Trelvano maintainers <maintainers@users.noreply.c-seed-6d16060e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop front end for converting video and audio with ffmpeg")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ffmpeg)
# "Start on machines" runs the queue through GNU parallel over SSH, rsync at both ends.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel, openssh-client, rsync")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_GENERATOR DEB)
include(CPack)
