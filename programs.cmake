# Each program's own sources, for every build that compiles them: the Linux
# programs (player/, installer/, viewer/, tools/), the browser's one module
# (web/) and the fuzz targets (tests/fuzz/).
set(QUORBO_SPKPLAY_SOURCES ${CMAKE_CURRENT_LIST_DIR}/player/cplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/spkplay.cpp)
set(QUORBO_VELORIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/installer/velorin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer/runtime.cpp)
set(QUORBO_PIXSHAU_SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer/pixshau.cpp)
# mksample's coding, its WAV reader and its judgement of a word's reach (which
# runs the player's engine on each machine profile), and then its command line.
set(QUORBO_MKSAMPLE_CODING_SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/sample_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools/play_reach.cpp ${CMAKE_CURRENT_LIST_DIR}/tools/wav_input.cpp)
set(QUORBO_MKSAMPLE_SOURCES ${QUORBO_MKSAMPLE_CODING_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/tools/mksample.cpp)
