# Makes one manual page: cmake -DSCDOC=... -DSOURCE=page.scd -DOUTPUT=page
# -DVERSION=... -P scdoc.cmake. @VERSION@ in the source becomes the kit's
# version; the page is put in place only when scdoc has made all of it, so a
# failed run leaves no half page that a later build would take as done.
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE} text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUTPUT}.scd "${text}")
execute_process(COMMAND ${SCDOC} INPUT_FILE ${OUTPUT}.scd OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE status)
file(REMOVE ${OUTPUT}.scd)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
