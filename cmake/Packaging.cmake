# Debian package of kelmetra: `cpack -G DEB` in the build directory gives
# kelmetra_<version>_<arch>.deb with /usr/bin/kelmetra and the manual page.
# Included at the end of the top-level CMakeLists.txt, after its install()
# rules.

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# Values reach CPack exactly as written here (regular expressions included).
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  # kelmetra-VERSION-win64.zip holding one folder of the same name.
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "kelmetra-${PROJECT_VERSION}-win64")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_SOURCE_GENERATOR "ZIP")
  set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/out/" "\\.swp$")
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelmetra")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kelmetra developers")
set(CPACK_PACKAGE_CONTACT "Kelmetra developers <dev@kelmetra.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Windows printer font metrics (PFM) to AFM, or list them")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelmetra reads one Windows Printer Font Metrics (PFM) file, checks that it
is plausible and writes an Adobe Font Metrics (AFM) 3.0 file for TeX font
tools, FreeType-based systems and print workflows. With /Verbose it writes
an annotated listing of every structure and field of the PFM file instead,
to inspect broken or unusual files.")

# Only the project's own install rules (the default component): whatever a
# test or benchmark dependency might install is not packaged.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "kelmetra")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelmetra developers <dev@kelmetra.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(KELMETRA_STATIC AND NOT KELMETRA_SANITIZE)
  # A static binary needs no shared libraries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  find_program(KELMETRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KELMETRA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

# Runs on the staging tree before the package is built: keeps only the
# binary and the manual page, and compresses the manual page as Debian does.
set(KELMETRA_PACKAGE_SCRIPT "${PROJECT_BINARY_DIR}/KelmetraPackageStaging.cmake")
file(CONFIGURE OUTPUT "${KELMETRA_PACKAGE_SCRIPT}" @ONLY CONTENT [=[
cmake_policy(VERSION 3.25)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}@CPACK_PACKAGING_INSTALL_PREFIX@")
set(keep "bin/kelmetra" "share/man/man1/kelmetra.1")
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
foreach(f IN LISTS staged)
  if(NOT f IN_LIST keep)
    message(WARNING "kelmetra package: leaving out ${f}")
    file(REMOVE "${root}/${f}")
  endif()
endforeach()
# Directories left empty by the removals.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${root}/*")
list(SORT dirs ORDER DESCENDING)
foreach(d IN LISTS dirs)
  if(IS_DIRECTORY "${d}")
    file(GLOB entries "${d}/*")
    if(NOT entries)
      file(REMOVE_RECURSE "${d}")
    endif()
  endif()
endforeach()
set(man "${root}/share/man/man1/kelmetra.1")
find_program(gzip gzip)
if(EXISTS "${man}" AND gzip)
  execute_process(COMMAND "${gzip}" -9 -n -f "${man}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kelmetra package: gzip of the manual page failed")
  endif()
endif()
]=])
set(CPACK_PRE_BUILD_SCRIPTS "${KELMETRA_PACKAGE_SCRIPT}")

set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/out/" "\\.swp$")

include(CPack)
