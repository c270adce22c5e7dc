# What `cmake --install BUILD --prefix P` puts under P. The program finds its shipped
# files in ../share/trelvano/ from its own folder, so the folders are fixed here
# rather than taken from GNUInstallDirs.
set(TRELVANO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(TRELVANO_DOC_DIR share/doc/trelvano)

install(TARGETS trelvano RUNTIME DESTINATION bin)
# The watchdog of every ffmpeg run; the program looks for it in ../libexec/trelvano/.
install(TARGETS trelvano-watchdog RUNTIME DESTINATION libexec/trelvano)
install(FILES ${CMAKE_SOURCE_DIR}/data/FFMPEGSettings.ini DESTINATION share/trelvano)
if(EXISTS ${CMAKE_SOURCE_DIR}/data/Presets.ini)
  install(FILES ${CMAKE_SOURCE_DIR}/data/Presets.ini DESTINATION share/trelvano)
endif()

install(FILES ${TRELVANO_PACKAGING}/${TRELVANO_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${TRELVANO_PACKAGING}/${TRELVANO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${TRELVANO_PACKAGING}/${TRELVANO_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${TRELVANO_PACKAGING}/copyright DESTINATION ${TRELVANO_DOC_DIR})

# The release in the changelog, the metainfo and the project must be one.
file(STRINGS ${TRELVANO_PACKAGING}/changelog _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^trelvano \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}: ${_changelog_top}")
endif()
file(READ ${TRELVANO_PACKAGING}/${TRELVANO_APP_ID}.metainfo.xml _metainfo)
string(FIND "${_metainfo}" "<release version=\"${PROJECT_VERSION}\"" _release_at)
if(_release_at LESS 0)
  message(FATAL_ERROR "the metainfo has no release entry for version ${PROJECT_VERSION}")
endif()

# The changelog and the manual page go compressed, without a time stamp, as Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_doc_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${TRELVANO_PACKAGING}/trelvano.1.in ${_doc_out}/trelvano.1 @ONLY)
add_custom_command(OUTPUT ${_doc_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP_PROGRAM} -DIN=${TRELVANO_PACKAGING}/changelog
          -DOUT=${_doc_out}/changelog.gz -P ${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS ${TRELVANO_PACKAGING}/changelog VERBATIM)
add_custom_command(OUTPUT ${_doc_out}/trelvano.1.gz
  COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP_PROGRAM} -DIN=${_doc_out}/trelvano.1
          -DOUT=${_doc_out}/trelvano.1.gz -P ${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS ${_doc_out}/trelvano.1 VERBATIM)
add_custom_target(trelvano_docs ALL DEPENDS ${_doc_out}/changelog.gz ${_doc_out}/trelvano.1.gz)
install(FILES ${_doc_out}/changelog.gz DESTINATION ${TRELVANO_DOC_DIR})
install(FILES ${_doc_out}/trelvano.1.gz DESTINATION share/man/man1)
