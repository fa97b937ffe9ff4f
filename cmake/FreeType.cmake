# FreeType for the Type 1 reader, linked statically, taken in this order:
#   1. the one scripts/build-freetype.sh built from Debian's source package
#      into KELMETRA_FREETYPE_ROOT (default: BUILD_DIR/freetype): Type 1
#      modules only, with the old Type 1 engine, which loads glyphs fastest;
#   2. the system's static libfreetype.a, with the Adobe engine only;
#   3. none: the build has no --font mode.
# The shared library alone cannot serve: the adapter registers the Type 1
# modules itself, and a shared FreeType does not export their classes.
set(KELMETRA_HAVE_FREETYPE OFF)

# The release, not the library's soname version that pkg-config gives.
function(kelmetra_freetype_version include_dir out)
  set(version "(version unknown)")
  set(header "${include_dir}/freetype/freetype.h")
  if(EXISTS "${header}")
    file(STRINGS "${header}" lines REGEX "^#define FREETYPE_(MAJOR|MINOR|PATCH) ")
    foreach(part MAJOR MINOR PATCH)
      string(REGEX MATCH "FREETYPE_${part} +([0-9]+)" match "${lines}")
      set(${part} "${CMAKE_MATCH_1}")
    endforeach()
    set(version "${MAJOR}.${MINOR}.${PATCH}")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

set(kelmetra_ft_root "${KELMETRA_FREETYPE_ROOT}")
if(NOT kelmetra_ft_root)
  set(kelmetra_ft_root "${CMAKE_BINARY_DIR}/freetype")
endif()
set(kelmetra_ft_built "${kelmetra_ft_root}/lib/libfreetype.a")

if(KELMETRA_FONT STREQUAL "OFF")
  message(STATUS "KELMETRA_FONT=OFF: built without the Type 1 reader (no --font)")
elseif(EXISTS "${kelmetra_ft_built}")
  add_library(kelmetra_freetype INTERFACE)
  target_include_directories(kelmetra_freetype SYSTEM INTERFACE "${kelmetra_ft_root}/include/freetype2")
  target_link_libraries(kelmetra_freetype INTERFACE "${kelmetra_ft_built}")
  set(KELMETRA_HAVE_FREETYPE ON)
  kelmetra_freetype_version("${kelmetra_ft_root}/include/freetype2" version)
  set(source "")
  if(EXISTS "${kelmetra_ft_root}/kelmetra-freetype.txt")
    file(STRINGS "${kelmetra_ft_root}/kelmetra-freetype.txt" source REGEX "^source: ")
    string(REGEX REPLACE "^source: " " from " source "${source}")
  endif()
  message(STATUS "FreeType ${version}${source}, built into ${kelmetra_ft_root}: "
    "Type 1 fonts are read with the old Type 1 engine")
elseif(CMAKE_CROSSCOMPILING)
  # The host's FreeType is of no use to another target.
  string(CONCAT reason "no FreeType for the target in ${kelmetra_ft_root} "
    "(bash scripts/build-freetype.sh BUILD_DIR windows builds it)")
  if(KELMETRA_FONT STREQUAL "ON")
    message(FATAL_ERROR "KELMETRA_FONT=ON but ${reason}")
  endif()
  message(STATUS "Built without the Type 1 reader (no --font): ${reason}")
else()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(KELMETRA_FT QUIET freetype2)
  endif()
  set(reason "FreeType (freetype2) was not found")
  if(KELMETRA_FT_FOUND)
    # The static library of the FreeType that pkg-config describes, no other.
    find_library(KELMETRA_FT_STATIC NAMES libfreetype.a
      PATHS ${KELMETRA_FT_LIBDIR} NO_DEFAULT_PATH)
    kelmetra_freetype_version("${KELMETRA_FT_INCLUDEDIR}/freetype2" version)
    string(CONCAT reason "the system's FreeType ${version} has no static library (libfreetype.a), "
      "and its shared library does not export the Type 1 module classes the reader registers")
  endif()
  if(KELMETRA_FT_FOUND AND KELMETRA_FT_STATIC)
    add_library(kelmetra_freetype INTERFACE)
    target_include_directories(kelmetra_freetype INTERFACE ${KELMETRA_FT_INCLUDE_DIRS})
    # The static dependencies as pkg-config lists them, our library first.
    list(REMOVE_ITEM KELMETRA_FT_STATIC_LIBRARIES freetype)
    target_link_libraries(kelmetra_freetype INTERFACE ${KELMETRA_FT_STATIC}
      ${KELMETRA_FT_STATIC_LIBRARIES})
    target_link_directories(kelmetra_freetype INTERFACE ${KELMETRA_FT_STATIC_LIBRARY_DIRS})
    set(KELMETRA_HAVE_FREETYPE ON)
    message(STATUS "FreeType ${version} of the system (${KELMETRA_FT_STATIC}): Type 1 fonts are "
      "read with the Adobe engine, the slower one, since no FreeType was built into "
      "${kelmetra_ft_root} (bash scripts/build-freetype.sh BUILD_DIR builds one with the old engine)")
  elseif(KELMETRA_FONT STREQUAL "ON")
    message(FATAL_ERROR "KELMETRA_FONT=ON but ${reason}")
  else()
    message(STATUS "Built without the Type 1 reader (no --font): ${reason}")
  endif()
endif()
