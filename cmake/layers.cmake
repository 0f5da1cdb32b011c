# SPDX-License-Identifier: MIT
# Each layer's headers are included as "<layer>/<name>.h" through an include root of its own in
# the build tree, which holds that one layer's folder (a link to it) and nothing else. A target
# sees the headers of the layers it links, and no others.
set(PATHPLOT_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# pathplot_layer_headers(TARGET): TARGET publishes the headers of the folder it is declared in.
function(pathplot_layer_headers target)
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PATHPLOT_INCLUDE_ROOTS}/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
