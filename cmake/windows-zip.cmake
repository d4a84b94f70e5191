# The zip a Windows user downloads: the program, its two shader files (read
# from the working directory, so they lie beside it, where a double-click
# starts it), a README and the licence. The files lie at the top of the zip. Built with
# every build; the program in it is stripped of its debug information.
set(vemtor_zip_name vemtor-${PROJECT_VERSION}-win64)
set(vemtor_zip ${CMAKE_BINARY_DIR}/${vemtor_zip_name}.zip)
set(vemtor_zip_stage ${CMAKE_BINARY_DIR}/${vemtor_zip_name})
set(vemtor_zip_readme ${CMAKE_SOURCE_DIR}/docs/README-windows.txt)
set(vemtor_zip_files vemtor.exe vertex.glsl frag.glsl README.txt LICENSE.txt)

add_custom_command(OUTPUT ${vemtor_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${vemtor_zip_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vemtor_zip_stage}
  COMMAND ${CMAKE_STRIP} -o ${vemtor_zip_stage}/vemtor.exe $<TARGET_FILE:vemtor>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/assets/vertex.glsl
          ${CMAKE_SOURCE_DIR}/assets/frag.glsl ${vemtor_zip_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${vemtor_zip_readme} ${vemtor_zip_stage}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${vemtor_zip_stage}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${vemtor_zip_stage}
          ${CMAKE_COMMAND} -E tar cf ${vemtor_zip} --format=zip ${vemtor_zip_files}
  DEPENDS vemtor ${CMAKE_SOURCE_DIR}/assets/vertex.glsl ${CMAKE_SOURCE_DIR}/assets/frag.glsl
          ${vemtor_zip_readme} ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${vemtor_zip_name}.zip"
  VERBATIM)
add_custom_target(vemtor_zip ALL DEPENDS ${vemtor_zip})
