// A configure of the Linux build stops when the host's SDL2 or GLEW is not
// the version that versions.env pins, and says what it found, what is
// pinned, where the pin lives and how to go on anyway. The host's libraries
// are what they are: a copy of the sources with one pin changed stands in
// for a host of another version.
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = fs::path(VEMTOR_ASSETS).parent_path();
// A configure that stops at the check takes a second or two.
constexpr double configureSeconds = 60.0;

// What a configure of the program reads, without the build folders.
void copySources(const fs::path& to)
{
    for (const char* const name : {"CMakeLists.txt", "versions.env", "LICENSE", "README.md",
                                   "cmake", "jni", "data", "assets", "bench", "docs", "web"})
        fs::copy(sourceDir / name, to / name, fs::copy_options::recursive);
}

// The value of KEY=value in a versions file.
std::string pinned(const fs::path& versions, const std::string& key)
{
    std::ifstream in(versions);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

void pin(const fs::path& versions, const std::string& key, const std::string& value)
{
    const std::regex line("^" + key + "=.*$", std::regex::multiline);
    const std::string text =
        std::regex_replace(readFile(versions.string()), line, key + "=" + value);
    std::ofstream(versions) << text;
}

// CMake wraps its messages to the terminal's width.
std::string oneLine(const std::string& text)
{
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

struct PinCase {
    std::string name;
    std::string library;              // as the message names it
    std::string key;                  // its pin in versions.env
    std::vector<std::string> options; // more for the configure
    bool stops;
};

void PrintTo(const PinCase& c, std::ostream* os)
{
    *os << c.name;
}

class Versions : public testing::TestWithParam<PinCase> {};

TEST_P(Versions, AnotherVersionOnTheHostStopsTheConfigureUnlessTheCheckIsOff)
{
    const PinCase& c = GetParam();
    const TempDir dir;
    const fs::path sources = fs::path(dir.path()) / "sources";
    fs::create_directories(sources);
    copySources(sources);
    const fs::path versions = sources / "versions.env";
    // This build configured, so the host has the version pinned here.
    const std::string onHost = pinned(versions, c.key);
    ASSERT_FALSE(onHost.empty()) << "no " << c.key << " in " << versions;
    const std::string other = "0.0.1";
    pin(versions, c.key, other);

    std::vector<std::string> argv = {
        "cmake", "-S", sources.string(), "-B", dir.path() + "/build", "-DBUILD_TESTING=OFF"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Child configure({argv});
    const int code = configure.wait(configureSeconds);
    ASSERT_NE(code, -1000) << "the configure did not end:\n" << configure.output();
    const std::string said = oneLine(configure.output());

    const std::string message = c.library + " " + onHost + " found, but " + c.library + " " +
                                other + " is pinned (" + c.key + " in " + versions.string() + ")";
    if (c.stops) {
        EXPECT_NE(code, 0) << said;
        EXPECT_NE(said.find(message), std::string::npos) << said;
        EXPECT_NE(said.find("-DVEMTOR_CHECK_VERSIONS=OFF to go on"), std::string::npos) << said;
    } else {
        EXPECT_EQ(code, 0) << said;
        EXPECT_EQ(said.find("is pinned"), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pins, Versions,
    testing::Values(PinCase{"sdl2_pinned_otherwise", "SDL2", "SDL2_UPSTREAM_VERSION", {}, true},
                    PinCase{"glew_pinned_otherwise", "GLEW", "GLEW_UPSTREAM_VERSION", {}, true},
                    PinCase{"check_turned_off",
                            "SDL2",
                            "SDL2_UPSTREAM_VERSION",
                            {"-DVEMTOR_CHECK_VERSIONS=OFF"},
                            false}),
    [](const testing::TestParamInfo<PinCase>& info) { return info.param.name; });

} // namespace
