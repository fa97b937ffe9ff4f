# The test command's check of the includes of src/: a quoted include is
# searched in the including file's own folder first, so "../walk/x.h" would
# reach another layer past its include root. Every include names its
# layer's folder from the root instead ("walk/x.h").
#   cmake -DSOURCE_DIR=src -P cmake/CheckIncludes.cmake
file(GLOB_RECURSE files ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cc)
list(SORT files)
set(refused 0)
foreach(file IN LISTS files)
  file(STRINGS ${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(path "${CMAKE_MATCH_1}")
      if(path MATCHES "(^|/)\\.\\.?/")
        file(RELATIVE_PATH shown ${SOURCE_DIR}/.. ${file})
        message("${shown}:${number}: #include \"${path}\" reaches out of its folder; "
                "name the header from its layer's folder (\"LAYER/NAME.h\")")
        math(EXPR refused "${refused} + 1")
      endif()
    endif()
  endforeach()
endforeach()
if(refused GREATER 0)
  message(FATAL_ERROR "${refused} include(s) by a relative path in ${SOURCE_DIR}")
endif()
