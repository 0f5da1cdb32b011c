# SPDX-License-Identifier: MIT
# Each layer's headers are included as "<layer>/<name>.h" through an include root of its own in
# the build tree, which holds that one layer's folder (a link to it) and nothing else. A target
# sees the headers of the layers it links, and no others.
set(PATHPLOT_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# pathplot_layer_headers(TARGET [PRIVATE_HEADERS NAME...]): TARGET publishes the headers of the
# folder it is declared in, but for the private ones. Those only the layer's own sources see, and
# whoever links TARGET_internals (the layer's tests and fuzzers).
function(pathplot_layer_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PRIVATE_HEADERS")
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PATHPLOT_INCLUDE_ROOTS}/${layer})
  file(MAKE_DIRECTORY ${root})
  if(NOT arg_PRIVATE_HEADERS)
    # In place of the folder of links that a tree configured before may hold, from when the layer
    # had private headers (links do not lead out of it: the sources stay).
    if(IS_DIRECTORY ${root}/${layer} AND NOT IS_SYMLINK ${root}/${layer})
      file(REMOVE_RECURSE ${root}/${layer})
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
    return()
  endif()
  # A folder of links to the public headers, in place of a link to the whole folder (which a
  # tree configured before may hold: links made through it would land in the sources).
  if(IS_SYMLINK ${root}/${layer})
    file(REMOVE ${root}/${layer})
  endif()
  file(MAKE_DIRECTORY ${root}/${layer})
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS headers)
    if(NOT header IN_LIST arg_PRIVATE_HEADERS)
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${layer}/${header} SYMBOLIC)
    endif()
  endforeach()
  set(internal ${PATHPLOT_INCLUDE_ROOTS}/${layer}-internals)
  file(MAKE_DIRECTORY ${internal})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${internal}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>
                                        PRIVATE $<BUILD_INTERFACE:${internal}>)
  add_library(${target}_internals INTERFACE)
  target_include_directories(${target}_internals INTERFACE $<BUILD_INTERFACE:${internal}>)
  target_link_libraries(${target}_internals INTERFACE ${target})
endfunction()
