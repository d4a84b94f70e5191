// The Debian package `make package` builds, made here by CPack from this
// build into a folder of the test's own: its name and control fields, its
// copyright file, lintian's verdict, and the program unpacked from it
// (dpkg-deb -x, never installed into the system) started the way its menu
// entry says.
#include "installed.h"
#include "procfs.h"
#include "program.h"
#include "testbounds.h"
#include "waiting.h"
#include "x11driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bounds in seconds, one per kind of command, that go to runToEnd with each call.
constexpr double packageSeconds = 180.0;
constexpr double lintianSeconds = 300.0;
constexpr double querySeconds = 60.0;
const std::string appId = VEMTOR_APP_ID;

// Strips spaces and newlines at both ends only, so line breaks inside the text survive, which the
// Description check relies on. " libc6 " gives first 1 and last 5, hence five characters. Blank
// text finds no first character and yields an empty string.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \n");
    const size_t last = text.find_last_not_of(" \n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The package names in a Depends-like field, without their versions.
std::vector<std::string> packageNames(const std::string& field)
{
    std::vector<std::string> names;
    std::istringstream in(field);
    std::string item;
    // "libc6 (>= 2.34), libglew2.2" splits at the comma, and the first item is cut at its
    // parenthesis. An item without one makes find return npos, so substr keeps it whole. An empty
    // field gives no names.
    while (std::getline(in, item, ','))
        names.push_back(trimmed(item.substr(0, item.find('('))));
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The package built once for the suite and unpacked beside it.
class Package : public ::testing::Test {
  protected:
    // Runs once, before the suite's first test, and only stores results; SetUp judges them. The
    // folder and the architecture come first because deb() is put together from both.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempDir>();
        // The command ends its output with a newline, which would otherwise end up inside the file
        // name deb() gives.
        architecture = trimmed(runToEnd({{"dpkg", "--print-architecture"}}, querySeconds).output);
        build = runToEnd(
            {{"cpack", "-G", "DEB", "--config",
              std::string(VEMTOR_BUILD_DIR) + "/CPackConfig.cmake", "-B", folder->path() + "/out"},
             VEMTOR_BUILD_DIR},
            packageSeconds);
        // After a failed build there is nothing to unpack; SetUp then stops at the build's status
        // before it looks at this one.
        if (build.status == 0)
            unpack = runToEnd({{"dpkg-deb", "-x", deb(), root()}}, querySeconds);
    }
    static void TearDownTestSuite() { folder.reset(); }

    // Checked in the order the steps ran, so the first failure shown is the cause and not a
    // consequence. A build that exits with 0 but names its file differently is caught by the
    // second check. A failure here keeps the test's body from running.
    void SetUp() override
    {
        ASSERT_EQ(build.status, 0) << build.output;
        ASSERT_TRUE(fs::is_regular_file(deb())) << deb() << " not made:\n" << build.output;
        ASSERT_EQ(unpack.status, 0) << unpack.output;
    }

    // What `make package` names it: build/vemtor_VERSION_ARCH.deb.
    static std::string deb()
    {
        return folder->path() + "/out/vemtor_" + VEMTOR_VERSION + "_" + architecture + ".deb";
    }
    static std::string root() { return folder->path() + "/root"; }

    static inline std::unique_ptr<TempDir> folder;
    static inline std::string architecture;
    static inline RunResult build;
    static inline RunResult unpack;
};

TEST_F(Package, ControlFieldsComeFromTheProjectAndTheProgramsLibraries)
{
    std::map<std::string, std::string> fields;
    for (const char* field : {"Package", "Version", "Architecture", "Section", "Depends",
                              "Recommends", "Maintainer", "Description"}) {
        // Asked for a single field, dpkg-deb prints the bare value; asked for several, it would
        // put each field's name in front.
        const RunResult value = runToEnd({{"dpkg-deb", "-f", deb(), field}}, querySeconds);
        ASSERT_EQ(value.status, 0) << value.output;
        fields[field] = trimmed(value.output);
    }
    EXPECT_EQ(fields["Package"], "vemtor");
    EXPECT_EQ(fields["Version"], VEMTOR_VERSION);
    EXPECT_EQ(fields["Architecture"], architecture);
    EXPECT_EQ(fields["Section"], "graphics");
    EXPECT_EQ(fields["Recommends"], "libdecor-0-plugin-1-cairo");
    EXPECT_NE(fields["Maintainer"].find('<'), std::string::npos) << fields["Maintainer"];
    // The first line of a Description is its synopsis, so a newline left after trimming means more
    // text follows.
    EXPECT_NE(fields["Description"].find('\n'), std::string::npos)
        << "no extended description: " << fields["Description"];
    // Worked out by dpkg-shlibdeps from the libraries the program links.
    const std::vector<std::string> depends = packageNames(fields["Depends"]);
    for (const char* library : {"libsdl2-2.0-0", "libglew2.2", "libc6"})
        EXPECT_TRUE(contains(depends, library)) << library << " missing: " << fields["Depends"];
    // Looked for in the raw field, since packageNames has dropped the versions.
    EXPECT_NE(fields["Depends"].find("libsdl2-2.0-0 (>="), std::string::npos)
        << "no version worked out: " << fields["Depends"];
}

TEST_F(Package, CopyrightFileCarriesTheLicence)
{
    const std::string copyright = readFile(root() + "/usr/share/doc/vemtor/copyright");
    // rfind from position 0 can match only at the very start, so this asks whether the file begins
    // with the format line.
    EXPECT_EQ(
        copyright.rfind(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u)
        << copyright;
    EXPECT_NE(copyright.find("Copyright: 2026 The Vemtor developers\nLicense: Expat\n"),
              std::string::npos)
        << copyright;
    // Every line of the licence's text, indented, empty ones as " .".
    std::istringstream licence(readFile(fs::path(VEMTOR_ASSETS).parent_path() / "LICENSE"));
    std::string line;
    bool granted = false;
    while (std::getline(licence, line)) {
        // Stays true once the grant's first line is met; whatever stands above it in LICENSE is
        // skipped.
        granted = granted || line.rfind("Permission is hereby granted", 0) == 0;
        if (!granted)
            continue;
        // An empty line becomes " .", and the newlines around it in the search make it match a
        // whole line, not part of a longer one.
        const std::string indented = " " + (line.empty() ? std::string(".") : line);
        EXPECT_NE(copyright.find("\n" + indented + "\n"), std::string::npos)
            << "licence line missing: " << line;
    }
    // Without this, a LICENSE lacking the phrase would have every line skipped and the test would
    // pass having compared nothing.
    EXPECT_TRUE(granted) << "LICENSE holds no grant";
}

TEST_F(Package, LintianFindsNoErrorAndNoWarning)
{
    const RunResult lintian =
        runToEnd({{"lintian", "--fail-on", "error,warning", deb()}}, lintianSeconds);
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    std::istringstream in(lintian.output);
    std::string line;
    // Besides the exit code, each error or warning line is reported as a failure of its own.
    while (std::getline(in, line))
        EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
}

TEST_F(Package, UnpackedProgramStartedAsItsMenuEntrySaysDrawsTheScene)
{
    // The entry names the folders the package installs to; here they lie
    // under the unpacked tree.
    const InstalledTree tree{root(), root() + "/usr/bin"};
    const DesktopEntry entry =
        readDesktopEntry(root() + "/usr/share/applications/" + appId + ".desktop");
    // Asserted first because at() throws when the group is absent.
    ASSERT_EQ(entry.count("Desktop Entry"), 1u);
    EXPECT_EQ(entry.at("Desktop Entry").at("Path"), "/usr/share/vemtor");
    const std::string program = root() + "/usr/bin/vemtor";
    const ProgramOptions options = menuLaunch(entry, "Desktop Action window", tree);
    // HasFailure covers the whole test so far, so a wrong Path above also stops it here, before
    // anything is started.
    ASSERT_FALSE(HasFailure()) << "the entry does not say how to start the program";
    {
        ScenarioRun run(std::make_unique<X11Driver>(options));
        ASSERT_NO_FATAL_FAILURE(run.show({}));
        // Looked up by the unpacked binary's full path, and before the Escape below ends the
        // process.
        EXPECT_FALSE(processesRunning(program).empty()) << run.driver->describe();
        expectSceneThenEscape(run, {windowedWidth, windowedHeight});
        for (const std::string& line : run.driver->logLines())
            EXPECT_EQ(line.find("Could not"), std::string::npos) << line;
    }
    // Comes after the block, whose end destroys the run and the driver it owns.
    expectNothingLeftOf(program);
}

} // namespace
