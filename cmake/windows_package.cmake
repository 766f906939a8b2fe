# Packs the Windows release archive; run by the windows_zip target
# (make windows-package) as
#   cmake -DEXE=korvane.exe -DSOURCE_DIR=<repository> -DOUTPUT=<archive.zip> -P cmake/windows_package.cmake
#
# The archive holds one folder named like the archive, with korvane.exe,
# README.md, LICENSE and notices/: the licences of the libraries that MinGW-w64
# links into the .exe (the GCC runtime, winpthreads, the mingw-w64 runtime).

foreach(var EXE SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_package.cmake: -D${var}=... is missing")
  endif()
endforeach()

get_filename_component(name ${OUTPUT} NAME_WLE)
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
set(stage ${out_dir}/zip-stage)
set(top ${stage}/${name})

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${top}/notices)
file(COPY ${EXE} ${SOURCE_DIR}/README.md ${SOURCE_DIR}/LICENSE DESTINATION ${top})
file(GLOB notices ${SOURCE_DIR}/doc/notices/*)
if(NOT notices)
  message(FATAL_ERROR "windows_package.cmake: no notices in ${SOURCE_DIR}/doc/notices")
endif()
file(COPY ${notices} DESTINATION ${top}/notices)

# One fixed modification time on every member, whenever and wherever it is packed.
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip "--mtime=2024-01-01 00:00:00 UTC" -- ${name}
  WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windows_package.cmake: packing ${OUTPUT} failed")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "Wrote ${OUTPUT}")
