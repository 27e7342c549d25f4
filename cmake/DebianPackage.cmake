# The Debian package built by scripts/package.sh: CPack's DEB generator, the
# version from project(), the dependencies from the shared libraries the
# program links and those it loads at run time, nothing else.

# The package's own revision of this version; back to 1 with every new one.
set(PELNORO_DEB_VERSION ${PROJECT_VERSION}-${PELNORO_DEB_RELEASE})
set(PELNORO_MAINTAINER "pelnoro developers <maintainers@pelnoro.invalid>")

find_program(DPKG_EXECUTABLE dpkg REQUIRED)
execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
  OUTPUT_VARIABLE PELNORO_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The Debian changelog, compressed without a time stamp so that two builds of
# the package are the same.
configure_file(packaging/changelog.Debian.in ${PROJECT_BINARY_DIR}/doc/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz
  COMMAND gzip -9nkf changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.Debian
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/doc VERBATIM)
add_custom_target(pelnoro_debian_doc DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz)
add_dependencies(pelnoro pelnoro_debian_doc)
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME pelnoro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelnoro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play a generalised Tribonacci sequence as PC-speaker tones")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "pelnoro computes a generalised Tribonacci sequence from nine numbers on
its command line, folds every value into an interval on a grid of 10^-6 and
plays one tone per value on an emulated PC speaker, heard through the
system's audio. It can also drive the machine's real PC speaker (a udev
rule gives the local seat's user access to it), or write an audio file or a
text trace of the tones. pelnoro-map draws the runs over two of the
arguments as a PNG picture. The LV2 instrument pelnoro.lv2 plays the runs
from MIDI notes in a DAW or a standalone LV2 host, and sends their tones on
as MIDI.
.
All arithmetic is done in an exactly specified 6-byte software real, so a
run gives the same tones, bit for bit, on every machine.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELNORO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PELNORO_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PELNORO_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries behind the outputs are loaded at run time, not linked, so
# shlibdeps does not see them: the sound file library, which the file
# outputs need, is a dependency; the PulseAudio client and ALSA's library
# are recommended (the sound server's way, and the way of machines without
# one); SDL2 is suggested, for what neither of those reaches (JACK). The
# linked libraries' dependencies (libpng and FreeType among them) are added
# to Depends by shlibdeps; zlib, libpng's compression, is named on its own,
# and pelnoro-map's legend is drawn in DejaVu Sans from fonts-dejavu-core.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1, zlib1g, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0, libasound2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS libsdl2-2.0-0)
set(CPACK_DEBIAN_FILE_NAME pelnoro_${PELNORO_DEB_VERSION}_${PELNORO_DEB_ARCH}.deb)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/cpack)
include(CPack)
