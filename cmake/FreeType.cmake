# FreeType for the Type 1 reader: optional, and linked statically when the
# static library is there, so the program's start-up does not pay for a
# shared library it uses in one mode only.
set(KELMETRA_HAVE_FREETYPE OFF)
if(NOT KELMETRA_FONT STREQUAL "OFF")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(KELMETRA_FT QUIET freetype2)
  endif()
  if(KELMETRA_FT_FOUND)
    find_library(KELMETRA_FT_STATIC NAMES libfreetype.a HINTS ${KELMETRA_FT_LIBRARY_DIRS})
    add_library(kelmetra_freetype INTERFACE)
    target_include_directories(kelmetra_freetype INTERFACE ${KELMETRA_FT_INCLUDE_DIRS})
    if(KELMETRA_FT_STATIC)
      # The static dependencies as pkg-config lists them, our library first.
      list(REMOVE_ITEM KELMETRA_FT_STATIC_LIBRARIES freetype)
      target_link_libraries(kelmetra_freetype INTERFACE ${KELMETRA_FT_STATIC}
        ${KELMETRA_FT_STATIC_LIBRARIES})
      target_link_directories(kelmetra_freetype INTERFACE ${KELMETRA_FT_STATIC_LIBRARY_DIRS})
    else()
      target_link_libraries(kelmetra_freetype INTERFACE ${KELMETRA_FT_LINK_LIBRARIES})
    endif()
    set(KELMETRA_HAVE_FREETYPE ON)
    message(STATUS "FreeType ${KELMETRA_FT_VERSION}: Type 1 fonts can be read "
      "(static library: ${KELMETRA_FT_STATIC})")
  elseif(KELMETRA_FONT STREQUAL "ON")
    message(FATAL_ERROR "KELMETRA_FONT=ON but FreeType (freetype2) was not found")
  else()
    message(STATUS "FreeType not found: built without the Type 1 reader")
  endif()
endif()
