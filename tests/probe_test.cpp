#include "environment.h"
#include "pixels.h"
#include "tempdir.h"
#include "testbounds.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesIn(const std::string& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

} // namespace

// A wait asks a probe again and again of windows not yet drawn, which a
// passing run does hundreds of times: a picture for each (2.3 MB at the
// screen's size) filled the temporary folder by the gigabyte. Only the
// failure a test reports saves the picture.
TEST(Probe, SavesThePictureOnlyForAFailureTheTestReports)
{
    const TempDir folder;
    // The temporary folder, as the saved pictures find it.
    const EnvironmentVariableSet temporary("TMPDIR", folder.path());
    const Rgb white{1.0f, 1.0f, 1.0f};
    const Image black{4, 3, std::vector<Rgb>(12, Rgb{0.0f, 0.0f, 0.0f})};

    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(probeColor(black, 1, 1, white, 0.1f, "white"));
    EXPECT_TRUE(filesIn(folder.path()).empty()) << "a probe that failed in a wait saved a picture";

    EXPECT_NONFATAL_FAILURE(expectColor(black, 1, 1, white, 0.1f, "white"),
                            "the picture: " + folder.path());
    const std::vector<fs::path> saved = filesIn(folder.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(readFile(saved.front().string()).substr(0, 11), "P6\n4 3\n255\n");
}

namespace {

// A colour some 8-bit steps away from the one expected, in one channel, and
// whether a probe with the tolerance must take it.
struct ToleranceCase {
    const char* name;
    float tolerance;
    int channel; // 0 red, 1 green, 2 blue
    int steps;   // signed: below the expected colour when negative
    bool within;
};

void PrintTo(const ToleranceCase& c, std::ostream* os)
{
    *os << c.name;
}

// The probed colour as pictures hold it: whole steps of 8 bits.
float eightBit(int step)
{
    return static_cast<float>(step) * oneStep(8);
}

class ProbeTolerance : public ::testing::TestWithParam<ToleranceCase> {};

// A probe takes a colour up to its tolerance away and not one step more:
// wider, every picture test would pass colours it is there to refuse.
TEST_P(ProbeTolerance, TakesAColourWithinItAndNotOneStepPast)
{
    const ToleranceCase& c = GetParam();
    constexpr int expectedSteps[3] = {128, 64, 192};
    const Rgb expected{eightBit(expectedSteps[0]), eightBit(expectedSteps[1]),
                       eightBit(expectedSteps[2])};
    int probed[3] = {expectedSteps[0], expectedSteps[1], expectedSteps[2]};
    probed[c.channel] += c.steps;
    const Image picture{1, 1, {Rgb{eightBit(probed[0]), eightBit(probed[1]), eightBit(probed[2])}}};

    EXPECT_EQ(static_cast<bool>(probeColor(picture, 0, 0, expected, c.tolerance, c.name)),
              c.within);
    EXPECT_EQ(near(picture.at(0, 0), expected, c.tolerance), c.within);
}

// Read back from GL, one step of the channel; from a screenshot, 6 steps
// lie within screenshotTolerance and 7 beyond it.
INSTANTIATE_TEST_SUITE_P(
    Steps, ProbeTolerance,
    ::testing::Values(ToleranceCase{"gl_red_one_up", oneStep(8), 0, 1, true},
                      ToleranceCase{"gl_red_two_up", oneStep(8), 0, 2, false},
                      ToleranceCase{"gl_green_one_down", oneStep(8), 1, -1, true},
                      ToleranceCase{"gl_green_two_down", oneStep(8), 1, -2, false},
                      ToleranceCase{"gl_blue_one_up", oneStep(8), 2, 1, true},
                      ToleranceCase{"gl_blue_two_up", oneStep(8), 2, 2, false},
                      ToleranceCase{"screenshot_red_six_down", screenshotTolerance, 0, -6, true},
                      ToleranceCase{"screenshot_red_seven_down", screenshotTolerance, 0, -7, false},
                      ToleranceCase{"screenshot_green_six_up", screenshotTolerance, 1, 6, true},
                      ToleranceCase{"screenshot_green_seven_up", screenshotTolerance, 1, 7, false},
                      ToleranceCase{"screenshot_blue_six_down", screenshotTolerance, 2, -6, true},
                      ToleranceCase{"screenshot_blue_seven_down", screenshotTolerance, 2, -7,
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
