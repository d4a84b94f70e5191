# The browser build: vemtor.js and vemtor.wasm with the page that starts
# them (web/index.html) and the GLSL ES shader pair beside them, and the zip
# of what a person copies to a static web server, with a README and the
# licence. The files lie at the top of the zip.
set_target_properties(vemtor PROPERTIES SUFFIX .js)
target_link_options(vemtor PRIVATE
  # WebGL2 alone: it is OpenGL ES 3.0, which the shader pair is written for.
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  # The program ends (Escape, a failed start): SDL_Quit runs from the at-exit
  # list and the page hears of it through Module.onExit.
  -sEXIT_RUNTIME=1
  # The page writes the shader files into the working directory before main.
  -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency
  # A shader file may be as large as the program reads (16 MiB).
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  # The page's files are what a visitor waits for, so the link optimises for
  # size: -Oz took them from 705 KB to 670 KB, emmalloc (the program
  # allocates its scene once) a further 8 KB. The program's own code stays at
  # -O2, which here comes out smaller than -Os or -Oz once linked. Every
  # browser with WebGL2 has TextDecoder.
  -Oz -sMALLOC=emmalloc -sTEXTDECODER=2)

# The page with the key codes of the program's keys, which its filter lets
# through, from the table of keys (web/keys.txt).
set(vemtor_key_table ${CMAKE_SOURCE_DIR}/web/keys.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vemtor_key_table})
file(STRINGS ${vemtor_key_table} vemtor_key_rows REGEX "^[^#]")
set(vemtor_program_key_codes)
foreach(row ${vemtor_key_rows})
  string(REGEX REPLACE " +" ";" columns "${row}")
  list(GET columns 1 program)
  list(GET columns 2 key)
  list(GET columns 4 key_code)
  if(program STREQUAL "yes")
    list(APPEND vemtor_program_key_codes "${key_code} /* ${key} */")
  endif()
endforeach()
list(JOIN vemtor_program_key_codes ", " VEMTOR_PROGRAM_KEY_CODES)
# The sizes of the page's files are known only once the program is linked:
# the configured page keeps their mark, which a step after the link fills.
set(VEMTOR_FILE_SIZES "@VEMTOR_FILE_SIZES@")
set(vemtor_web_page_unsized ${CMAKE_BINARY_DIR}/page/index.html)
configure_file(${CMAKE_SOURCE_DIR}/web/index.html ${vemtor_web_page_unsized} @ONLY)
set(vemtor_web_page ${CMAKE_BINARY_DIR}/index.html)
set(vemtor_web_sized_files $<TARGET_FILE:vemtor> $<TARGET_FILE_DIR:vemtor>/vemtor.wasm
    ${vemtor_shaders}/vertex.glsl ${vemtor_shaders}/frag.glsl)
add_custom_command(OUTPUT ${vemtor_web_page}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${vemtor_web_page_unsized} -DOUT=${vemtor_web_page}
          "-DFILES=${vemtor_web_sized_files}" -P ${CMAKE_SOURCE_DIR}/cmake/web-file-sizes.cmake
  DEPENDS vemtor ${vemtor_web_page_unsized} ${vemtor_shaders}/vertex.glsl
          ${vemtor_shaders}/frag.glsl ${CMAKE_SOURCE_DIR}/cmake/web-file-sizes.cmake
  COMMENT "Writing the sizes of the page's files into index.html"
  VERBATIM)

set(vemtor_web_zip_name vemtor-${PROJECT_VERSION}-web)
set(vemtor_web_zip ${CMAKE_BINARY_DIR}/${vemtor_web_zip_name}.zip)
set(vemtor_web_stage ${CMAKE_BINARY_DIR}/${vemtor_web_zip_name})
set(vemtor_web_readme ${CMAKE_SOURCE_DIR}/docs/README-web.txt)
set(vemtor_web_files index.html vemtor.js vemtor.wasm vertex.glsl frag.glsl README.txt LICENSE.txt)
# What makes the page an app a browser installs and starts with no network:
# its manifest, its icons and its service worker, which keeps the offline set
# (the build's files, each checked by its hash, and the shader pair).
set(vemtor_web_app_files vemtor.webmanifest icon-32.png icon-192.png icon-512.png
    icon-maskable-512.png)
set(vemtor_web_offline_files index.html vemtor.js vemtor.wasm ${vemtor_web_app_files})
list(JOIN vemtor_web_offline_files "," vemtor_web_offline_list)
list(APPEND vemtor_web_app_files sw.js)
list(APPEND vemtor_web_files ${vemtor_web_app_files})
set(vemtor_icons ${CMAKE_SOURCE_DIR}/data/icons)
set(vemtor_web_app_sources ${CMAKE_SOURCE_DIR}/web/vemtor.webmanifest
    ${CMAKE_SOURCE_DIR}/web/sw.js ${CMAKE_SOURCE_DIR}/cmake/web-stamp.cmake
    ${vemtor_icons}/32x32/${VEMTOR_APP_ID}.png ${vemtor_icons}/192x192/${VEMTOR_APP_ID}.png
    ${vemtor_icons}/512x512/${VEMTOR_APP_ID}.png ${CMAKE_SOURCE_DIR}/web/icon-maskable-512.png)

# Beside each of the page's files its brotli and gzip forms, which a static
# server that has them sends as they lie (serve-web.py, nginx's gzip_static,
# Apache's MultiViews): a third of the raw bytes. Formats that are
# compressed already come out no smaller, and the README and the licence are
# for the person who copies the folder, not for the page.
find_program(VEMTOR_BROTLI brotli REQUIRED)
find_program(VEMTOR_ZOPFLI zopfli REQUIRED)
set(vemtor_web_kept_raw README.txt LICENSE.txt)
set(vemtor_web_compressed)
set(vemtor_web_compress_commands)
foreach(file ${vemtor_web_files})
  if(NOT file IN_LIST vemtor_web_kept_raw AND NOT file MATCHES "\\.(png|ico|webp|jpe?g|gif|woff2?)$")
    list(APPEND vemtor_web_compressed ${file}.br ${file}.gz)
    list(APPEND vemtor_web_compress_commands
      COMMAND ${VEMTOR_BROTLI} --best --force --keep ${vemtor_web_stage}/${file}
      # brotli gives its form the file's time cut to the second, older than
      # the file, and a server takes an older form for a stale one.
      COMMAND ${CMAKE_COMMAND} -E touch ${vemtor_web_stage}/${file}.br
      COMMAND ${VEMTOR_ZOPFLI} --gzip ${vemtor_web_stage}/${file})
  endif()
endforeach()
add_custom_command(OUTPUT ${vemtor_web_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${vemtor_web_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vemtor_web_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vemtor> $<TARGET_FILE_DIR:vemtor>/vemtor.wasm
          ${vemtor_shaders}/vertex.glsl ${vemtor_shaders}/frag.glsl ${vemtor_web_page}
          ${vemtor_web_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${vemtor_web_readme} ${vemtor_web_stage}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${vemtor_web_stage}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/vemtor.webmanifest
          ${CMAKE_SOURCE_DIR}/web/icon-maskable-512.png ${vemtor_web_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${vemtor_icons}/32x32/${VEMTOR_APP_ID}.png
          ${vemtor_web_stage}/icon-32.png
  COMMAND ${CMAKE_COMMAND} -E copy ${vemtor_icons}/192x192/${VEMTOR_APP_ID}.png
          ${vemtor_web_stage}/icon-192.png
  COMMAND ${CMAKE_COMMAND} -E copy ${vemtor_icons}/512x512/${VEMTOR_APP_ID}.png
          ${vemtor_web_stage}/icon-512.png
  COMMAND ${CMAKE_COMMAND} -E chdir ${vemtor_web_stage}
          ${CMAKE_COMMAND} -DWORKER=${CMAKE_SOURCE_DIR}/web/sw.js
          -DFILES=${vemtor_web_offline_list} -DOUT=sw.js -P ${CMAKE_SOURCE_DIR}/cmake/web-stamp.cmake
  # The app's files beside the page in the build folder too.
  COMMAND ${CMAKE_COMMAND} -E chdir ${vemtor_web_stage}
          ${CMAKE_COMMAND} -E copy ${vemtor_web_app_files} ${CMAKE_BINARY_DIR}
  ${vemtor_web_compress_commands}
  COMMAND ${CMAKE_COMMAND} -E chdir ${vemtor_web_stage}
          ${CMAKE_COMMAND} -E tar cf ${vemtor_web_zip} --format=zip ${vemtor_web_files}
          ${vemtor_web_compressed}
  DEPENDS vemtor ${vemtor_shaders}/vertex.glsl ${vemtor_shaders}/frag.glsl ${vemtor_web_page}
          ${vemtor_web_readme} ${CMAKE_SOURCE_DIR}/LICENSE ${vemtor_web_app_sources}
  COMMENT "Packing ${vemtor_web_zip_name}.zip"
  VERBATIM)
add_custom_target(vemtor_web_zip ALL DEPENDS ${vemtor_web_zip})
