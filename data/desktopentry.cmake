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
# Written in a folder of this destination's own, so that two installs at
# once to different places (a package being made while the tests install)
# do not write one file.
string(MD5 destination "$ENV{DESTDIR}${applications_dir}")
set(written "${VEMTOR_DESKTOP_STAGING}/${destination}/${VEMTOR_DESKTOP_NAME}")
file(WRITE "${written}" "${entry}")
file(INSTALL DESTINATION "${applications_dir}" TYPE FILE FILES "${written}")
file(REMOVE_RECURSE "${VEMTOR_DESKTOP_STAGING}/${destination}")
