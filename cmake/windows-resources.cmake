# vemtor.exe's icon, version and manifest resources, through windres: the
# icon from the committed PNGs of every size (16 to 256), the version from the
# project's, as copyright the licence's own copyright line and name, and the
# manifest's DPI awareness.
enable_language(RC)
find_program(VEMTOR_CONVERT convert REQUIRED DOC "ImageMagick's convert, which packs the icon")
set(icon_pngs)
foreach(size 16 32 48 64 128 256)
  list(APPEND icon_pngs ${PROJECT_SOURCE_DIR}/data/icons/${size}x${size}/${VEMTOR_APP_ID}.png)
endforeach()
set(VEMTOR_ICO ${CMAKE_BINARY_DIR}/generated/vemtor.ico)
add_custom_command(OUTPUT ${VEMTOR_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${VEMTOR_CONVERT} ${icon_pngs} ${VEMTOR_ICO}
  DEPENDS ${icon_pngs}
  COMMENT "Packing the icon's sizes into vemtor.ico"
  VERBATIM)
add_custom_target(vemtor_ico DEPENDS ${VEMTOR_ICO})

# "MIT License" and "Copyright (c) YEAR HOLDER", the licence's first lines.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines LIMIT_COUNT 3)
list(GET licence_lines 0 licence_name)
list(FILTER licence_lines INCLUDE REGEX "^Copyright ")
list(GET licence_lines 0 copyright_line)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" VEMTOR_HOLDER "${copyright_line}")
set(VEMTOR_COPYRIGHT "${copyright_line}. ${licence_name}.")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

set(VEMTOR_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/vemtor.exe.manifest)

set(vemtor_rc ${CMAKE_BINARY_DIR}/generated/vemtor.rc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vemtor.rc.in ${vemtor_rc} @ONLY)
target_sources(vemtor PRIVATE ${vemtor_rc})
set_source_files_properties(${vemtor_rc} PROPERTIES OBJECT_DEPENDS "${VEMTOR_ICO};${VEMTOR_MANIFEST}")
add_dependencies(vemtor vemtor_ico)
