/*
 * Turns rendered output into Images with row 0 at the top and compares their colours as floats
 * from 0 to 1. near is the common test behind pixelsOf and probeColor, while differingPixels
 * compares exactly. expectColor wraps probeColor and, on a mismatch, has savePicture write the
 * image to a file named in the failure message.
 */
#include "pixels.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

Image readFramebuffer(int width, int height)
{
    std::vector<unsigned char> raw(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    // With height 600, image row 0 comes from GL row 599 and image row 599 from GL row 0.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // GL counts rows from the bottom.
            const unsigned char* p = &raw[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            image.pixels[static_cast<size_t>(y) * width + x] = {p[0] / 255.0f, p[1] / 255.0f,
                                                                p[2] / 255.0f};
        }
    }
    return image;
}

Image cropped(const Image& image, int x, int y, int width, int height)
{
    Image part;
    // A rectangle that reaches outside is refused, not clipped: x 90 with width 20 in an image 100
    // wide gives an empty part.
    if (x < 0 || y < 0 || width < 0 || height < 0 || image.width < x + width ||
        image.height < y + height)
        return part;
    part.width = width;
    part.height = height;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            part.pixels.push_back(image.at(column, row));
    return part;
}

bool near(Rgb a, Rgb b, float tolerance)
{
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance;
}

int differingPixels(const Image& a, const Image& b)
{
    // Images with different pixel counts differ everywhere: 100 against 120 pixels gives 120.
    if (a.pixels.size() != b.pixels.size())
        return static_cast<int>(std::max(a.pixels.size(), b.pixels.size()));
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g ||
            a.pixels[i].b != b.pixels[i].b)
            ++count;
    return count;
}

int pixelsOf(const Image& image, Rgb colour, float tolerance, int fromRow, int toRow)
{
    // toRow is exclusive, and a negative one means down to the last row: 10 to 12 covers rows 10
    // and 11.
    const int end = toRow < 0 ? image.height : toRow;
    int count = 0;
    for (int y = fromRow; y < end; ++y)
        for (int x = 0; x < image.width; ++x)
            if (near(image.at(x, y), colour, tolerance))
                ++count;
    return count;
}

std::string savePicture(const Image& image)
{
    // A name no other run takes, on every platform the tests run on.
    std::random_device random;
    const std::filesystem::path name = std::filesystem::temp_directory_path() /
                                       ("vemtor-picture-" + std::to_string(random()) + ".ppm");
    // Text mode would turn bytes of value 10 into two on Windows and shift the pixels after them.
    std::ofstream out(name, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    // Rounds to the nearest step, so 0.5 becomes 127.5 and then 128; clamping first keeps values
    // outside 0 to 1 from wrapping.
    const auto byte = [](float c) {
        return static_cast<char>(
            static_cast<unsigned char>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
    };
    for (const Rgb& p : image.pixels)
        out << byte(p.r) << byte(p.g) << byte(p.b);
    return out ? name.string() : std::string("(not saved)");
}

::testing::AssertionResult probeColor(const Image& image, int x, int y, Rgb expected,
                                      float tolerance, const std::string& what)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return ::testing::AssertionFailure()
               << what << ": probe (" << x << ", " << y << ") lies outside the " << image.width
               << "x" << image.height << " image";
    const Rgb got = image.at(x, y);
    if (near(got, expected, tolerance))
        return ::testing::AssertionSuccess();
    std::ostringstream message;
    message << what << ": probe at (" << x << ", " << y << ") expected (" << expected.r << ", "
            << expected.g << ", " << expected.b << ") got (" << got.r << ", " << got.g << ", "
            << got.b << "), tolerance " << tolerance;
    return ::testing::AssertionFailure() << message.str();
}

void expectColor(const Image& image, int x, int y, Rgb expected, float tolerance,
                 const std::string& what)
{
    // The streamed part runs only when the check fails, so a passing probe writes no file.
    EXPECT_TRUE(probeColor(image, x, y, expected, tolerance, what))
        << "the picture: " << savePicture(image);
}

float oneStep(int bits)
{
    // A channel of 8 bits has 255 steps between 0 and 1, so one is about 0.0039; with 5 bits it is
    // 1/31, about 0.032. bits must be at least 1, as 0 would divide by zero.
    return 1.0f / static_cast<float>((1 << bits) - 1);
}
