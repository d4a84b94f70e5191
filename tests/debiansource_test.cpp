// scripts/debian-source.sh against archives of the test's own, served from
// 127.0.0.1, so that no network is needed: it unpacks a source package only
// from an archive whose Release the keyring it is given signed and whose
// files match the signed hashes. Any other archive it refuses with a line
// that says so, leaving nothing behind, neither in the destination nor in
// its own folders (apt's lists and downloads).
#include "program.h"
#include "tempdir.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string sourceDir = std::string(VEMTOR_ASSETS) + "/..";
const std::string python = "/usr/bin/python3"; // Debian's, whatever else is on PATH
constexpr double makeSeconds = 60.0;           // beyond these a run is ended
constexpr double serveSeconds = 10.0;
constexpr double fetchSeconds = 120.0;

// python3's http.server on a free port of 127.0.0.1, serving one folder.
class LocalServer {
  public:
    explicit LocalServer(const std::string& root)
        : server(
              {{python, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root},
               {},
               {},
               {},
               true})
    {
        // It names the port it was given once it listens.
        const std::regex serving("Serving HTTP on 127\\.0\\.0\\.1 port ([0-9]+)");
        eventually(
            [&] {
                std::smatch found;
                const std::string output = server.output();
                if (std::regex_search(output, found, serving))
                    port = found[1];
                return !port.empty() || !server.running();
            },
            serveSeconds);
    }

    // Empty when it did not start.
    std::string url() const { return port.empty() ? std::string() : "http://127.0.0.1:" + port; }
    std::string output() const { return server.output(); }

  private:
    Child server;
    std::string port;
};

struct ArchiveCase {
    const char* name;
    const char* how;    // how tests/support/localarchive.sh makes it
    const char* reason; // what apt says of it; none for the good archive
};

void PrintTo(const ArchiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebianSource : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(DebianSource, UnpacksOnlyWhatTheKeyringSignedWhole)
{
    const ArchiveCase& c = GetParam();
    const TempDir dir;
    // apt downloads as its own unprivileged user, who must reach its folders.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path root = dir.path();
    Child make({{"bash", sourceDir + "/tests/support/localarchive.sh", root.string(), c.how}});
    ASSERT_EQ(make.wait(makeSeconds), 0) << make.output();
    fs::create_directory(root / "tmp");

    const LocalServer server((root / "archive").string());
    ASSERT_FALSE(server.url().empty()) << server.output();
    Child fetch(
        {{"bash", sourceDir + "/scripts/debian-source.sh", (root / "dest").string(), "hello=1.0"},
         {},
         {{"DEBIAN_SOURCE_MIRROR", server.url()},
          {"DEBIAN_SOURCE_KEYRING", (root / "keyring.gpg").string()},
          {"TMPDIR", (root / "tmp").string()}},
         {},
         true});
    const int code = fetch.wait(fetchSeconds);
    const std::string output = fetch.output();
    ASSERT_NE(code, ranTooLong) << "still fetching after " << fetchSeconds << " s:\n" << output;

    if (c.reason == nullptr) {
        EXPECT_EQ(code, 0) << output;
        EXPECT_EQ(readFile((root / "dest/hello-1.0/README").string()), "hello\n") << output;
        EXPECT_TRUE(fs::exists(root / "dest/hello-1.0/debian/control")) << listing(root / "dest");
    } else {
        EXPECT_NE(code, 0) << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        // Its last line says that it stopped, and why.
        const std::regex stopped(
            "\ndebian-source: [^\n]*(failed|unverified)[^\n]*nothing was kept\n$");
        EXPECT_TRUE(std::regex_search(output, stopped)) << output;
        EXPECT_EQ(listing(root / "dest"), "") << "fetched although refused";
    }
    EXPECT_EQ(listing(root / "tmp"), "") << "apt's folders were left behind";
}

INSTANTIATE_TEST_SUITE_P(Archives, DebianSource,
                         ::testing::Values(
                             // The positive control: the archive itself is good.
                             ArchiveCase{"signed_by_the_keyring", "signed", nullptr},
                             ArchiveCase{"unsigned", "unsigned", "is not signed"},
                             ArchiveCase{"signed_by_another_key", "other", "NO_PUBKEY"},
                             ArchiveCase{"tarball_changed_after_signing", "tampered",
                                         "Hash Sum mismatch"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The mirror and the keyring go into apt's sources line, which the script
// writes: a value that is not a plain URL or absolute path as a whole could
// add a line or an option of its own ([trusted=yes]) or a second keyring.
// Each such value is refused before anything is fetched, with a line that
// names the variable; the plain values, the control, reach the server.
struct ValueCase {
    const char* name;
    const char* variable; // the one given the value; none: both plain
    const char* value;    // "{url}" the server's URL, "{dir}" the test's folder
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string filledIn(std::string value, const std::string& url, const std::string& dir)
{
    for (const auto& [placeholder, text] : {std::pair{"{url}", url}, std::pair{"{dir}", dir}})
        for (auto at = value.find(placeholder); at != std::string::npos;
             at = value.find(placeholder, at + text.size()))
            value.replace(at, std::string(placeholder).size(), text);
    return value;
}

constexpr const char* mirrorVariable = "DEBIAN_SOURCE_MIRROR";
constexpr const char* keyringVariable = "DEBIAN_SOURCE_KEYRING";

class DebianSourceValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DebianSourceValue, IsRefusedUnlessPlainBeforeAnythingIsFetched)
{
    const ValueCase& c = GetParam();
    const TempDir dir;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path root = dir.path();
    fs::create_directories(root / "archive");
    fs::create_directory(root / "tmp");
    const LocalServer server((root / "archive").string());
    ASSERT_FALSE(server.url().empty()) << server.output();
    // Every keyring a value names is there, so that only the value's form
    // can stop the script: as a file, or a second one behind a comma.
    for (const char* const keyring : {"keyring.gpg", "keyring.gpg trusted=yes", "keyring.gpg]"})
        dir.write(keyring, "");
    const fs::path behindComma = fs::path("keyring.gpg,") / root.relative_path();
    fs::create_directories(root / behindComma);
    dir.write((behindComma / "other.gpg").string(), "");

    std::vector<std::pair<std::string, std::string>> values{
        {mirrorVariable, server.url()}, {keyringVariable, (root / "keyring.gpg").string()}};
    for (auto& [variable, value] : values)
        if (c.variable != nullptr && variable == c.variable)
            value = filledIn(c.value, server.url(), root.string());
    values.emplace_back("TMPDIR", (root / "tmp").string());
    Child fetch(
        {{"bash", sourceDir + "/scripts/debian-source.sh", (root / "dest").string(), "hello=1.0"},
         root.string(),
         values,
         {},
         true});
    const int code = fetch.wait(fetchSeconds);
    const std::string output = fetch.output();
    ASSERT_NE(code, ranTooLong) << "still fetching after " << fetchSeconds << " s:\n" << output;
    const bool requested = server.output().find("\"GET ") != std::string::npos;

    if (c.variable == nullptr) {
        EXPECT_TRUE(requested) << "plain values reached no server:\n" << output;
    } else {
        EXPECT_EQ(code, 2) << output;
        const std::regex refused("(^|\n)debian-source: " + std::string(c.variable) +
                                 " is not a plain [^\n]*\n$");
        EXPECT_TRUE(std::regex_search(output, refused)) << output;
        EXPECT_FALSE(requested) << "fetched although refused:\n" << server.output();
    }
    EXPECT_EQ(listing(root / "dest"), "") << "fetched into the destination";
    EXPECT_EQ(listing(root / "tmp"), "") << "apt's folders were left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Values, DebianSourceValue,
    ::testing::Values(
        ValueCase{"both_plain", nullptr, nullptr},
        ValueCase{"mirror_with_a_second_line", mirrorVariable,
                  "{url} bookworm main\ndeb-src [trusted=yes] {url}/second"},
        ValueCase{"mirror_with_a_space_and_an_option", mirrorVariable, "{url} [trusted=yes]"},
        ValueCase{"mirror_with_a_tab", mirrorVariable, "{url}\tbookworm"},
        ValueCase{"mirror_with_an_option_bracket", mirrorVariable, "{url}/[trusted=yes]"},
        ValueCase{"mirror_with_a_control_character", mirrorVariable, "{url}/\x01"},
        ValueCase{"mirror_with_a_quote", mirrorVariable, "{url}/\"debian\""},
        ValueCase{"mirror_not_http", mirrorVariable, "ftp://127.0.0.1/debian"},
        ValueCase{"mirror_empty", mirrorVariable, ""},
        ValueCase{"keyring_relative", keyringVariable, "keyring.gpg"},
        ValueCase{"keyring_with_a_space_and_an_option", keyringVariable,
                  "{dir}/keyring.gpg trusted=yes"},
        ValueCase{"keyring_with_a_bracket", keyringVariable, "{dir}/keyring.gpg]"},
        ValueCase{"keyring_with_a_second_behind_a_comma", keyringVariable,
                  "{dir}/keyring.gpg,{dir}/other.gpg"},
        ValueCase{"keyring_empty", keyringVariable, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
