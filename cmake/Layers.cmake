# The layers of src/, lowest first, one line a layer: its name, then the
# layers it uses. The table gives each layer's library both its links and
# its include root, a folder in the build tree that links to the layer's own
# folder and to those of the layers it uses, directly or through another,
# and to nothing else: an include from a layer it does not link fails to
# build ("No such file or directory") instead of quietly working. A used
# layer in brackets is linked where the build has it (the font reader's
# layers are built only with FreeType). To add a layer: a line here, then
# kelmetra_layer(NAME sources...) in CMakeLists.txt.
set(KELMETRA_LAYER_TABLE
  "core"
  "glyphs    core"
  "afm       glyphs core"
  "walk      afm glyphs core"
  "font      glyphs core"
  "complete  font afm glyphs core"
  "cff       font glyphs core"
  "opentype  cff complete walk font afm glyphs core"
  "check     walk afm glyphs core [complete]"
  "platform  core"
  "driver    check walk afm glyphs platform core [complete] [opentype]"
)

set(KELMETRA_LAYERS "")
foreach(line IN LISTS KELMETRA_LAYER_TABLE)
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words layer)
  list(APPEND KELMETRA_LAYERS ${layer})
  set(KELMETRA_LAYER_USES_${layer} ${words})
endforeach()

# Folders of links for what stands outside the layers: the tests see every
# layer, the benchmarks and fuzz helpers every layer but the driver.
function(kelmetra_layer_root root)
  file(MAKE_DIRECTORY ${root})
  foreach(visible IN LISTS ARGN)
    if(NOT EXISTS ${root}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
endfunction()
# Where the roots are made. The instrumented build of a profile-guided one
# compiles against the roots of the build it serves: the profile knows each
# inline function by the path of its header.
if(NOT KELMETRA_LAYER_ROOTS)
  set(KELMETRA_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layers)
endif()
set(KELMETRA_ALL_LAYERS_ROOT ${KELMETRA_LAYER_ROOTS}/all)
kelmetra_layer_root(${KELMETRA_ALL_LAYERS_ROOT} ${KELMETRA_LAYERS})
set(KELMETRA_LIBRARY_LAYERS_ROOT ${KELMETRA_LAYER_ROOTS}/libraries)
set(kelmetra_libraries ${KELMETRA_LAYERS})
list(REMOVE_ITEM kelmetra_libraries driver)
kelmetra_layer_root(${KELMETRA_LIBRARY_LAYERS_ROOT} ${kelmetra_libraries})
unset(kelmetra_libraries)

# The layers that `layer` uses in this build, directly: the bracketed ones
# only where their library is built. An unbracketed one that is not built
# yet is an error of the table's order or of the build.
function(kelmetra_layer_uses layer out)
  set(uses "")
  foreach(word IN LISTS KELMETRA_LAYER_USES_${layer})
    if(word MATCHES "^\\[(.+)\\]$")
      if(TARGET kelmetra_${CMAKE_MATCH_1})
        list(APPEND uses ${CMAKE_MATCH_1})
      endif()
    elseif(TARGET kelmetra_${word})
      list(APPEND uses ${word})
    else()
      message(FATAL_ERROR "layer ${layer} uses ${word}, which is not built before it")
    endif()
  endforeach()
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# kelmetra_layer(NAME sources...): the library kelmetra_NAME of src/NAME/,
# linked to the layers the table gives it, with an include root of those
# and of everything they use in turn.
function(kelmetra_layer layer)
  if(NOT layer IN_LIST KELMETRA_LAYERS)
    message(FATAL_ERROR "${layer} is not a layer of KELMETRA_LAYER_TABLE (cmake/Layers.cmake)")
  endif()
  kelmetra_layer_uses(${layer} uses)
  set(visible ${layer})
  foreach(used IN LISTS uses)
    list(APPEND visible ${used} ${KELMETRA_LAYER_SEES_${used}})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set(KELMETRA_LAYER_SEES_${layer} ${visible} PARENT_SCOPE)
  set(root ${KELMETRA_LAYER_ROOTS}/${layer})
  # A root made by an earlier configuration may hold a link it no longer
  # should; only the link goes, never what it leads to.
  file(GLOB old LIST_DIRECTORIES true ${root}/*)
  foreach(entry IN LISTS old)
    get_filename_component(name ${entry} NAME)
    if(NOT name IN_LIST visible)
      file(REMOVE ${entry})
    endif()
  endforeach()
  kelmetra_layer_root(${root} ${visible})
  set(KELMETRA_LAYER_ROOT_${layer} ${root} PARENT_SCOPE)

  add_library(kelmetra_${layer} STATIC ${ARGN})
  target_include_directories(kelmetra_${layer} PRIVATE ${root})
  list(TRANSFORM uses PREPEND kelmetra_)
  target_link_libraries(kelmetra_${layer} PUBLIC ${uses} PRIVATE kelmetra_warnings)
  set_target_properties(kelmetra_${layer} PROPERTIES KELMETRA_LAYER ${layer})
endfunction()
