#include "environment.h"
#include "pixels.h"
#include "tempdir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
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
