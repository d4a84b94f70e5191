# The pinned versions of versions.env, as CMake variables of the same names.
set(VEMTOR_VERSIONS_FILE ${CMAKE_CURRENT_LIST_DIR}/../versions.env)
get_filename_component(VEMTOR_VERSIONS_FILE ${VEMTOR_VERSIONS_FILE} ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEMTOR_VERSIONS_FILE})
file(STRINGS ${VEMTOR_VERSIONS_FILE} vemtor_version_lines REGEX "^[A-Z0-9_]+=")
foreach(line ${vemtor_version_lines})
  string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _ "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

option(VEMTOR_CHECK_VERSIONS
  "Stop the configure when the host's SDL2 or GLEW is not the version versions.env pins" ON)
# vemtor_check_pinned(NAME FOUND KEY): the tests' pictures and the cross
# builds' libraries are those of the pinned versions, so another version
# found on the host stops the configure, saying where the pin lives.
function(vemtor_check_pinned name found key)
  set(pinned ${${key}})
  if(NOT VEMTOR_CHECK_VERSIONS OR found STREQUAL pinned)
    return()
  endif()
  if(found STREQUAL "")
    set(found "of an unknown version")
  endif()
  message(FATAL_ERROR
    "${name} ${found} found, but ${name} ${pinned} is pinned (${key} in ${VEMTOR_VERSIONS_FILE}).\n"
    "Install ${name} ${pinned}, or change the pin for every build, or configure with "
    "-DVEMTOR_CHECK_VERSIONS=OFF to go on with this ${name} anyway.")
endfunction()
