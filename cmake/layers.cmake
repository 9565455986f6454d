# The layers of the tool, from the layer map src/layers.txt (one line a layer: name, folder below
# src/, the layers it may include). Each folder's CMakeLists.txt calls
#
#   kavrel_layer(kavrel_NAME SOURCES file... HEADERS file... PRIVATE_HEADERS file... LIBS target...)
#
# which builds the static library kavrel_NAME of the listed sources and links it with the
# libraries of the layers the map names (and LIBS, outside libraries). Headers are found through
# include roots in the build tree holding links to exactly the listed headers under their path
# below src/ ("platform/yaml/decode.h"):
# - HEADERS go into the public root, which every layer above sees through the links;
# - PRIVATE_HEADERS go into a private root that only the layer's own sources see, and the test
#   binaries that ask for it (kavrel_sees_private_headers).
# A layer's code therefore sees its own headers and the public ones of the layers beneath it, never
# a layer above it or beside it, nor another layer's private header: such an include fails to
# compile. A header missing from both lists cannot be included from outside its folder either, so
# list every header.

file(STRINGS ${PROJECT_SOURCE_DIR}/src/layers.txt kavrel_layer_lines REGEX "^[a-z]")
foreach(line ${kavrel_layer_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields layer folder)
  string(MAKE_C_IDENTIFIER "${folder}" folder_id)
  set(KAVREL_LAYER_OF_FOLDER_${folder_id} ${layer})
  set(KAVREL_LAYER_ARROWS_${layer} ${fields})
endforeach()

# Links `root`/FOLDER/HEADER (or `root`/HEADER for the driver) to each header of the folder.
function(kavrel_link_headers root folder)
  file(REMOVE_RECURSE ${root})
  foreach(header ${ARGN})
    if(folder)
      set(link ${root}/${folder}/${header})
    else()
      set(link ${root}/${header})
    endif()
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
  endforeach()
endfunction()

function(kavrel_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;HEADERS;PRIVATE_HEADERS;LIBS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(map_folder ${folder})
  if(NOT folder)
    set(map_folder ".")
  endif()
  string(MAKE_C_IDENTIFIER "${map_folder}" folder_id)
  set(layer ${KAVREL_LAYER_OF_FOLDER_${folder_id}})
  if(NOT layer)
    message(FATAL_ERROR "src/${folder} is in no layer: add it to the layer map src/layers.txt")
  endif()
  if(NOT name STREQUAL "kavrel_${layer}")
    message(FATAL_ERROR "the library of src/${folder} is kavrel_${layer} (src/layers.txt), not ${name}")
  endif()
  set(public_root ${CMAKE_BINARY_DIR}/layer-include/${name})
  set(private_root ${CMAKE_BINARY_DIR}/layer-include-private/${name})
  kavrel_link_headers(${public_root} "${folder}" ${L_HEADERS})
  kavrel_link_headers(${private_root} "${folder}" ${L_PRIVATE_HEADERS})
  set(deps)
  foreach(arrow ${KAVREL_LAYER_ARROWS_${layer}})
    list(APPEND deps kavrel_${arrow})
  endforeach()
  add_library(${name} STATIC ${L_SOURCES} ${L_HEADERS} ${L_PRIVATE_HEADERS})
  target_include_directories(${name} PUBLIC ${public_root} PRIVATE ${private_root})
  set_target_properties(${name} PROPERTIES KAVREL_PRIVATE_INCLUDE ${private_root})
  target_link_libraries(${name} PUBLIC kavrel_warnings kavrel_sanitizers ${deps} ${L_LIBS})
endfunction()

# Lets `target` (a test binary, fuzz target or benchmark of `layer_library`) see that layer's
# private headers, as its own sources do.
function(kavrel_sees_private_headers target layer_library)
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:${layer_library},KAVREL_PRIVATE_INCLUDE>)
endfunction()
