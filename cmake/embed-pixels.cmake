# Run with cmake -P: writes the raw RGBA bytes of INPUT (as ImageMagick's
# RGBA: format gives them) into OUTPUT as a C++ unit that defines the
# window icon's pixels, WIDTH by HEIGHT.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR expected "${WIDTH} * ${HEIGHT} * 4 * 2")
if(NOT digits EQUAL expected)
  message(FATAL_ERROR "${INPUT} holds ${digits} hex digits, not the ${expected} of ${WIDTH}x${HEIGHT} RGBA")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}.new" "// Made by the build from the committed icon; not edited by hand.
#include \"windowiconpixels.h\"

const int windowIconWidth = ${WIDTH};
const int windowIconHeight = ${HEIGHT};
const unsigned char windowIconPixels[] = {
    ${bytes}
};
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
