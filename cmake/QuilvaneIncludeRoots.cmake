# An include root that holds one source folder and nothing beside it: a link
# named after the folder, in a directory of the target's own under the build
# tree. A library that gets its root this way shows its consumers that folder
# only, so an include of a folder the library does not link finds no file.
function(quilvane_include_root target folder)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  get_filename_component(name ${folder} NAME)
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
