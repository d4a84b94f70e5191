# The icon an X11 window carries (_NET_WM_ICON), made at build time from the
# committed PNG of its size, so that the artwork exists once. The menu entry's
# name for the window goes in beside it.
set(VEMTOR_WINDOW_ICON_SIZE 64)
find_program(VEMTOR_CONVERT convert REQUIRED DOC "ImageMagick's convert, which decodes the icon")
set(icon_png ${PROJECT_SOURCE_DIR}/data/icons/${VEMTOR_WINDOW_ICON_SIZE}x${VEMTOR_WINDOW_ICON_SIZE}/${VEMTOR_APP_ID}.png)
set(icon_rgba ${CMAKE_BINARY_DIR}/generated/windowicon.rgba)
set(icon_source ${CMAKE_BINARY_DIR}/generated/windowiconpixels.cpp)
add_custom_command(OUTPUT ${icon_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${VEMTOR_CONVERT} ${icon_png} -depth 8 RGBA:${icon_rgba}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${icon_rgba} -DOUTPUT=${icon_source}
          -DWIDTH=${VEMTOR_WINDOW_ICON_SIZE} -DHEIGHT=${VEMTOR_WINDOW_ICON_SIZE}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed-pixels.cmake
  DEPENDS ${icon_png} ${PROJECT_SOURCE_DIR}/cmake/embed-pixels.cmake
  COMMENT "Embedding the ${VEMTOR_WINDOW_ICON_SIZE}x${VEMTOR_WINDOW_ICON_SIZE} icon"
  VERBATIM)
target_sources(vemtor_core PRIVATE ${icon_source})
target_compile_definitions(vemtor_core PRIVATE VEMTOR_WINDOW_ICON VEMTOR_APP_ID="${VEMTOR_APP_ID}")
