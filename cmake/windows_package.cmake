# Packs the Windows release archive; run by the windows_zip target
# (make windows-package) as
#   cmake -DEXE=korvane.exe -DSOURCE_DIR=<repository> -DOUTPUT=<archive.zip> -P cmake/windows_package.cmake
#
# The archive holds one folder named like the archive, with korvane.exe, a
# copy of it named korvane-gui.exe (which runs in the front-end mode by that
# name, for GUIs that cannot pass the argument "gui"), README.md, LICENSE,
# doc/ (the documents the README links to: doc/*.md, their pictures and the
# manual page, as in the Linux tarballs) and notices/: the licences of the
# libraries that MinGW-w64 links into the .exe (the GCC runtime, winpthreads,
# the mingw-w64 runtime).
# Needs python3 (scripts/release/pack.py packs it).

foreach(var EXE SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_package.cmake: -D${var}=... is missing")
  endif()
endforeach()

get_filename_component(name ${OUTPUT} NAME_WLE)
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
set(stage ${out_dir}/zip-stage)
set(top ${stage}/${name})

# The notices of what the .exe links in; the Linux and web notices in
# doc/notices/ are not for this archive.
set(notices gcc-runtime.txt mingw-w64-runtime.txt winpthreads.txt)

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${top}/notices)
# Fixed modes, whatever the umask or the modes of the checked-out files.
set(read_only OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${EXE} DESTINATION ${top} FILE_PERMISSIONS ${read_only} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
get_filename_component(exe_name ${EXE} NAME)
file(COPY_FILE ${top}/${exe_name} ${top}/korvane-gui.exe)
file(COPY ${SOURCE_DIR}/README.md ${SOURCE_DIR}/LICENSE DESTINATION ${top} FILE_PERMISSIONS ${read_only})
file(GLOB documents ${SOURCE_DIR}/doc/*.md ${SOURCE_DIR}/doc/*.png)
file(COPY ${documents} ${SOURCE_DIR}/doc/korvane.6 DESTINATION ${top}/doc FILE_PERMISSIONS ${read_only})
foreach(notice IN LISTS notices)
  if(NOT EXISTS ${SOURCE_DIR}/doc/notices/${notice})
    message(FATAL_ERROR "windows_package.cmake: doc/notices/${notice} is missing")
  endif()
  file(COPY ${SOURCE_DIR}/doc/notices/${notice} DESTINATION ${top}/notices FILE_PERMISSIONS ${read_only})
endforeach()

# Packed by scripts/release/pack.py: members in sorted order with fixed
# owners, modes and times (the last commit's time when make release sets
# SOURCE_DATE_EPOCH, else a fixed date), so the same sources give the same
# archive.
find_program(KORVANE_PYTHON3 NAMES python3 REQUIRED)
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${KORVANE_PYTHON3} ${SOURCE_DIR}/scripts/release/pack.py zip ${OUTPUT} ${top}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windows_package.cmake: packing ${OUTPUT} failed")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "Wrote ${OUTPUT}")
