# quorbo_core_sources(VAR PC_FOLDER): the core's sources, in every folder of
# pc/ but the host folders and the build-time font converter, so that a new
# core folder is compiled (and layering-checked) by every build: the
# programs', the browser's and the fuzz targets'.
function(quorbo_core_sources var pc_folder)
  file(GLOB_RECURSE relative RELATIVE ${pc_folder} CONFIGURE_DEPENDS ${pc_folder}/*.cpp)
  list(FILTER relative EXCLUDE REGEX "^(linux|web|posix|formats|font)/")
  set(sources "")
  foreach(file IN LISTS relative)
    list(APPEND sources ${pc_folder}/${file})
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# quorbo_host_sources(VAR PC_FOLDER HOST): one host's sources (HOST is linux
# or web), in all its folders, with the POSIX file calls and the file
# formats (pc/formats/: PNG) that both hosts share;
# the programs' entry is left out, each program's build adds it.
function(quorbo_host_sources var pc_folder host)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${pc_folder}/${host}/*.cpp ${pc_folder}/posix/*.cpp
    ${pc_folder}/formats/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/entry\\.cpp$")
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
