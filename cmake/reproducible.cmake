# Build settings that make the same sources give the same bytes, wherever
# they are built (included from the top-level CMakeLists.txt before any
# target is defined):
#
# - korvane_map_build_paths(target...) maps the source and build folders away
#   in everything the compiler writes for those targets (file names in debug
#   information, __FILE__ and the like), so a build in another folder gives
#   the same objects. It is applied to what the release ships, the engine
#   library and the engine (CMakeLists.txt); the tests keep their real
#   __FILE__, from which some of them find their data files;
# - KORVANE_STATIC links every executable statically, as the cross builds for
#   Linux on another processor are: the Linux x86-64 release engine (the
#   static preset) then runs on any Linux of that processor.
#
# ELF executables carry no link time stamp (their build id is a hash of
# their contents); the Windows executable is linked without one (see
# CMakeLists.txt).

option(KORVANE_STATIC "Link every executable statically (the Linux release engines)" OFF)

# The build folder's map comes last: it usually lies inside the source
# folder, and of two maps that match a path the one given last wins.
function(korvane_map_build_paths)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/="
                                             "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
  endforeach()
endfunction()

if(KORVANE_STATIC)
  add_link_options(-static)
endif()
