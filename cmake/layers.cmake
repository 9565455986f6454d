# kavrel_layer(NAME SOURCES file... HEADERS file... DEPS target...)
#
# One layer of the tool: a static library of the sources listed in the folder's CMakeLists.txt.
# Its headers are published through an include root of their own in the build tree, holding links
# to exactly the listed headers under their path below src/ ("platform/yaml/yaml.h"). A layer's
# code therefore sees its own headers and those of the layers it links (DEPS), never a layer
# above it or beside it: such an include fails to compile. A header missing from HEADERS cannot
# be included from outside its folder either, so list every header.
function(kavrel_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layer-include/${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  file(REMOVE_RECURSE ${root})
  foreach(header ${L_HEADERS})
    if(folder)
      set(link ${root}/${folder}/${header})
    else()
      set(link ${root}/${header})
    endif()
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
  endforeach()
  add_library(${name} STATIC ${L_SOURCES} ${L_HEADERS})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC kavrel_warnings kavrel_sanitizers ${L_DEPS})
endfunction()
