# `cpack` in the build folder makes a Debian package of what `cmake --install`
# puts in place: the programs, the launcher entry, the icons and AppStream data.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovira)
set(CPACK_PACKAGE_VENDOR halvern)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovira - Ultimate Video Downloader & Media Studio")
set(CPACK_PACKAGE_DESCRIPTION
    "Downloads online videos or only their audio by driving yt-dlp, merges videos and puts audio into videos by driving ffmpeg, and shows the media of its download folder.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tovira)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "halvern")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries come from dpkg-shlibdeps; ffmpeg is a program the studio runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
include(CPack)
