# Makes one manual page: cmake -DSCDOC=... -DSOURCE=page.scd -DOUTPUT=page
# -DVERSION=... -P scdoc.cmake. @VERSION@ in the source becomes the kit's
# version; the page is put in place only when scdoc has made all of it, so a
# failed run leaves no half page that a later build would take as done.
# The date in its footer is SOURCE_DATE_EPOCH's when that is set (scdoc's
# own rule), so that a package build is the same on every day.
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
# The page's name in its title line is its file's name (QUORBO$.1 names
# QUORBO$, which scdoc does not take in a title).
get_filename_component(file_name ${OUTPUT} NAME)
string(REGEX REPLACE "\\.[0-9]$" "" page_name "${file_name}")
file(READ ${OUTPUT}.part roff)
string(REGEX REPLACE "\n\\.TH \"[^\"]*\"" "\n.TH \"${page_name}\"" roff "${roff}")
file(WRITE ${OUTPUT}.part "${roff}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
