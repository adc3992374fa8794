# The fuzz targets: NAME RANDOM_INPUTS MAX_RANDOM_SIZE, for the replay test of each.
set(VELMORA_FUZZ_TARGETS
  mmc_speeds 3000 300
  mmc_drive_pages 3000 300
  mmc_device_control 3000 64
  mmc_answers 3000 32
  mmc_media_kind 3000 400
  transport_sense 3000 300
  iso_project 1000 300
  sim_disc_state 300 600
  sim_recorder 200 600
  writer_hostile_drive 300 1500
  iso_random_tree 150 1200
  iso_recorded_session 3000 120)
include(${CMAKE_CURRENT_LIST_DIR}/../tests/support/disc_reader.cmake)
# The fuzz targets' own headers (fuzz/fuzz_input.h), defined once for whichever tree includes this file.
if(NOT TARGET velmora_fuzz_headers)
  add_library(velmora_fuzz_headers INTERFACE)
  velmora_headers(velmora_fuzz_headers fuzz)
endif()
set(VELMORA_FUZZ_LIBS velmora_writer velmora_info velmora_manager velmora_sim_bridge velmora_mmc velmora_iso velmora_sim
  velmora_common velmora_disc_reader velmora_fuzz_headers)
