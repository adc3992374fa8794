# The independent ISO 9660 reader (libarchive) of tests/support/disc_reader.h, defined once
# for whichever tree includes this file: the tests, the soak in bench/, the fuzz targets.
if(NOT TARGET velmora_disc_reader)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  add_library(velmora_disc_reader STATIC ${PROJECT_SOURCE_DIR}/tests/support/disc_reader.cpp)
  target_link_libraries(velmora_disc_reader PUBLIC PkgConfig::LIBARCHIVE)
  velmora_headers(velmora_disc_reader tests/support)
endif()
