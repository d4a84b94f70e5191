#pragma once

// The window icon, width by height pixels of red, green, blue and alpha (a
// byte each, row by row from the top), made by the build from the committed
// icon artwork.
extern const int windowIconWidth;
extern const int windowIconHeight;
extern const unsigned char windowIconPixels[];
