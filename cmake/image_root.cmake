# An image's include root: a folder in the build tree that holds one entry, a
# link named after the image to its source folder. The image's files include
# one another as "<image>/...", so no two images linked into one program can
# resolve the same include name, and the root reaches nothing else of the tree.
function(qv_image_root target scope)
  set(root ${CMAKE_BINARY_DIR}/image_roots/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${target} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
