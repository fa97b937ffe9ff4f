# The layers of src/, lowest first: a layer may include itself and the
# layers before it, nothing else. Each gets an include root in the build
# tree that links to just those folders, so a wrong include fails to build
# ("file not found") instead of quietly working.
set(KELMETRA_LAYERS core glyphs afm walk font complete cff opentype check platform driver)

set(kelmetra_below "")
foreach(layer IN LISTS KELMETRA_LAYERS)
  list(APPEND kelmetra_below ${layer})
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  foreach(visible IN LISTS kelmetra_below)
    if(NOT EXISTS ${root}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
  set(KELMETRA_LAYER_ROOT_${layer} ${root})
endforeach()
unset(kelmetra_below)

# kelmetra_layer(NAME sources...): the library kelmetra_NAME of src/NAME/.
function(kelmetra_layer layer)
  if(NOT DEFINED KELMETRA_LAYER_ROOT_${layer})
    message(FATAL_ERROR "${layer} is not a layer of KELMETRA_LAYERS")
  endif()
  add_library(kelmetra_${layer} STATIC ${ARGN})
  target_include_directories(kelmetra_${layer} PRIVATE ${KELMETRA_LAYER_ROOT_${layer}})
  target_link_libraries(kelmetra_${layer} PRIVATE kelmetra_warnings)
  set_target_properties(kelmetra_${layer} PROPERTIES KELMETRA_LAYER ${layer})
endfunction()
