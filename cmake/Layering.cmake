# The layering of the libraries, enforced by the build. Each library exports only its own headers:
# its include root in the build tree holds one link, named after the library's folder, to that
# folder, so that "geometry/geometry.hpp" resolves only for code that links corvane::geometry. An
# include of a library that is not linked then fails to compile; the test `layering` and
# corvane_check_layering (at configure time) name the arrow that is not allowed.

# The include root of `folder` (a library of the project, or one under tools/ such as
# tools/synth_frames), made once.
function(corvane_library_headers target folder)
  string(REPLACE "/" "_" name ${folder})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  if(NOT IS_SYMLINK ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Stops the configuration when a source includes a library its folder may not use.
function(corvane_check_layering)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P
                          ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${report}")
  endif()
endfunction()
