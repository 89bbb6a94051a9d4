# af_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...): lets the target (PRIVATE),
# its users (INTERFACE) or both (PUBLIC) include "<folder>/X.h" and nothing else of the
# source tree. Each folder is reached through a link under build/include/<target>/, so a
# library sees the headers of the libraries it links and of no other.
function(af_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
