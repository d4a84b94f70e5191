# Run with cmake -P once the program is linked: writes the page (PAGE) to
# OUT with @VEMTOR_FILE_SIZES@ replaced by the size in bytes of each of
# FILES (a ;-list of paths), by name, as a JavaScript object. These are the
# sizes as the files lie on a server, which the page counts its loading
# against: a server that compresses them sends a Content-Length of other
# bytes, or none.
set(sizes)
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  file(SIZE ${file} size)
  list(APPEND sizes "\"${name}\": ${size}")
endforeach()
list(JOIN sizes ", " sizes)
file(READ ${PAGE} page)
string(REPLACE "@VEMTOR_FILE_SIZES@" "{${sizes}}" page "${page}")
file(WRITE ${OUT} "${page}")
