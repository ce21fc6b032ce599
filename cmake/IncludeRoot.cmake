# Every layer is included by its name: "platform/…", "core/…", "ui/…", "app/…",
# "tools/…". A target exports a folder that holds one entry, a link named after
# the layer to the layer's own folder, so a target sees the layers it links and
# no others: an include that points the wrong way does not compile.
function(dunmarr_include_root target name folder)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
