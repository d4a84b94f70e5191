# The pinned versions of versions.env, as CMake variables of the same names.
set(VEMTOR_VERSIONS_FILE ${CMAKE_CURRENT_LIST_DIR}/../versions.env)
get_filename_component(VEMTOR_VERSIONS_FILE ${VEMTOR_VERSIONS_FILE} ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEMTOR_VERSIONS_FILE})
file(STRINGS ${VEMTOR_VERSIONS_FILE} vemtor_version_lines REGEX "^[A-Z0-9_]+=")
foreach(line ${vemtor_version_lines})
  string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _ "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
