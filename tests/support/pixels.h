#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An RGB colour with components in 0 to 1.
struct Rgb {
    float r, g, b;
};

// A picture read back from GL or from the X server, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The part of a picture a rectangle covers; an empty picture when the
// rectangle does not lie wholly on it.
Image cropped(const Image& image, int x, int y, int width, int height);

// Reads the whole back (or front) buffer of the current GL framebuffer.
Image readFramebuffer(int width, int height);

// Whether every component of `a` lies within the tolerance of `b`'s.
bool near(Rgb a, Rgb b, float tolerance);

// How many pixels two pictures differ in at all; every pixel of the larger
// when their sizes differ.
int differingPixels(const Image& a, const Image& b);
// How many pixels of the rows from `fromRow` up to `toRow` (-1: the last)
// lie within the tolerance of the colour.
int pixelsOf(const Image& image, Rgb colour, float tolerance, int fromRow = 0, int toRow = -1);

// Writes the picture into a new file of the temporary folder (a binary PPM)
// and returns its name, for a failure to point at what was seen.
std::string savePicture(const Image& image);

// Passes when every component of the probed pixel lies within the tolerance
// of the expected colour; the failure names the probe and both colours. It
// saves nothing: a wait asks it again and again of pictures not yet drawn.
::testing::AssertionResult probeColor(const Image& image, int x, int y, Rgb expected,
                                      float tolerance, const std::string& what);

// The probe as a test's expectation: its failure also saves the picture and
// says where, so that what was seen can be looked at after the run.
void expectColor(const Image& image, int x, int y, Rgb expected, float tolerance,
                 const std::string& what);

// One step of a framebuffer with this many bits per channel, as a tolerance.
float oneStep(int bits);
