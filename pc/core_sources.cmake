# quorbo_core_sources(VAR PC_FOLDER): the core's sources, in pc/ and in any
# folder below it but the host folders and the build-time font converter, so
# that a new core folder is compiled (and layering-checked) by every build:
# the programs', the browser's and the fuzz targets'.
function(quorbo_core_sources var pc_folder)
  file(GLOB_RECURSE relative RELATIVE ${pc_folder} CONFIGURE_DEPENDS ${pc_folder}/*.cpp)
  list(FILTER relative EXCLUDE REGEX "^(linux|web|posix|font)/")
  set(sources "")
  foreach(file IN LISTS relative)
    list(APPEND sources ${pc_folder}/${file})
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
