# Run by `cmake --install`: writes the menu entry with Path on the shader
# folder under the prefix of this install and installs it. DESTDIR is left
# out of Path, since it only stages the files for where they will be.
set(shader_dir "${VEMTOR_SHADER_SUBDIR}")
if(NOT IS_ABSOLUTE "${shader_dir}")
  set(shader_dir "${CMAKE_INSTALL_PREFIX}/${shader_dir}")
endif()
set(applications_dir "${VEMTOR_APPLICATIONS_SUBDIR}")
if(NOT IS_ABSOLUTE "${applications_dir}")
  set(applications_dir "${CMAKE_INSTALL_PREFIX}/${applications_dir}")
endif()
file(READ "${VEMTOR_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@VEMTOR_SHADER_DIR@" "${shader_dir}" entry "${entry}")
file(WRITE "${VEMTOR_DESKTOP_FILE}" "${entry}")
file(INSTALL DESTINATION "${applications_dir}" TYPE FILE FILES "${VEMTOR_DESKTOP_FILE}")
