// webdriver.py, the web tests' driver, with stand-ins in the place of the
// browsers and their drivers (support/standinbrowser.py, run through
// support/webdriveronstandins.py): the same client, the same commands, the
// same three ways of talking to a browser (BiDi through chromedriver, BiDi
// spoken by Firefox, classic WebDriver over HTTP), and no browser. A
// command the client or the browser cannot carry out comes back as failed,
// at once and with the reason, never as done: a web test that believed it
// had sent a key or taken a picture would judge a page that never got it.
#include "browser.h"
#include "environment.h"
#include "procfs.h"
#include "tempdir.h"
#include "testbounds.h"
#include "waiting.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Where the stand-ins note each method they are asked, one a line.
constexpr const char* standInLog = "VEMTOR_STANDIN_LOG";
// The page the commands are for, and a file of the test's, in a case's commands.
const std::string pageMark = "PAGE";
const std::string fileMark = "FILE";
const std::string pngSignature = "\x89PNG\r\n\x1a\n";

struct CommandCase {
    const char* name;
    std::vector<std::vector<std::string>> before; // each must be done
    std::vector<std::string> command;
    const char* reason;     // what its failure must say; empty: it is done
    bool reachesTheBrowser; // whether the browser side is asked anything for it
    bool savesAPicture = false;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<CommandCase> commandCases = {
    {"known_keys", {}, {"keys", pageMark, "Up", "Ctrl+r"}, "", true},
    {"a_picture", {}, {"shot", pageMark, fileMark}, "", true, true},
    // Every name is checked before any key goes: a list with an unknown
    // one sends none, not the keys before it.
    {"an_unknown_key", {}, {"keys", pageMark, "Up", "Nope"}, "unknown key 'Nope'", false},
    {"an_unknown_modifier", {}, {"keys", pageMark, "Hyper+r"}, "unknown key 'Hyper+r'", false},
    {"a_held_unknown_key", {}, {"hold", pageMark, "Nope", "0.1"}, "unknown key 'Nope'", false},
    {"an_action_the_browser_refuses",
     {},
     {"wheel", pageMark, "10", "10", "30"},
     "the stand-in turns no wheel",
     true},
    {"an_expression_that_throws",
     {},
     {"evaluate", pageMark, fileMark, "(() => { throw new Error('thrown by the page'); })()"},
     "thrown by the page",
     true},
    {"a_picture_of_a_closed_page",
     {{"evaluate", pageMark, fileMark, "window.close()"}},
     {"shot", pageMark, fileMark},
     "the page was closed",
     true},
    {"a_page_never_made", {}, {"keys", "no_such_page", "Up"}, "no page", false},
    {"an_unknown_command", {}, {"frobnicate", pageMark}, "unknown command frobnicate", false},
};

using Param = std::tuple<Engine, CommandCase>;

std::string caseName(const testing::TestParamInfo<Param>& info)
{
    return std::string(std::get<1>(info.param).name) + "_" + nameOf(std::get<0>(info.param));
}

// The command with its marks replaced by the page and the file.
std::vector<std::string> filledIn(std::vector<std::string> command, const std::string& page,
                                  const std::string& file)
{
    for (auto& word : command) {
        if (word == pageMark)
            word = page;
        else if (word == fileMark)
            word = file;
    }
    return command;
}

size_t lineCount(const std::string& text)
{
    size_t lines = 0;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

class Commands : public testing::TestWithParam<Param> {};

TEST_P(Commands, AreDoneOrFailAtOnceWithTheReason)
{
    const auto& [engine, c] = GetParam();
    const TempDir dir;
    const std::string asked = dir.path() + "/asked";
    const std::string file = dir.path() + "/saved";
    const std::string page = "page";
    // Every process of the session carries it: the driver, the stand-ins
    // and the display.
    const std::string mark = std::string(standInLog) + "=" + asked;
    {
        std::unique_ptr<BrowserSession> session;
        {
            const EnvironmentVariableSet logged(standInLog, asked);
            session = std::make_unique<BrowserSession>(engine, BrowserStart{});
        }
        ASSERT_TRUE(session->running());
        ASSERT_TRUE(session->drive({"page", page, dir.path() + "/console"}));
        for (const auto& command : c.before)
            ASSERT_TRUE(session->drive(filledIn(command, page, file)));
        const std::string askedBefore = readFile(asked);

        const std::vector<std::string> command = filledIn(c.command, page, file);
        bool done = false;
        if (*c.reason == '\0') {
            done = session->drive(command);
            EXPECT_TRUE(done);
        } else {
            EXPECT_NONFATAL_FAILURE(done = session->drive(command), c.reason);
            EXPECT_FALSE(done);
        }
        const std::string askedAfter = readFile(asked);
        EXPECT_EQ(lineCount(askedAfter) > lineCount(askedBefore), c.reachesTheBrowser)
            << "the browser was asked, before the command:\n"
            << askedBefore << "and after it:\n"
            << askedAfter;
        if (c.savesAPicture) {
            EXPECT_EQ(readFile(file).substr(0, pngSignature.size()), pngSignature);
        }
        // A failed command ends nothing: the session takes the next.
        EXPECT_TRUE(session->drive({"page", "next", dir.path() + "/next-console"}));
    }
    const std::vector<pid_t> left = processesLeftWithEnvironment(mark, quitSeconds);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the session still run, the first "
                              << (left.empty() ? std::string() : describeProcess(left.front()));
}

INSTANTIATE_TEST_SUITE_P(WebDriver, Commands,
                         testing::Combine(testing::ValuesIn(engines()),
                                          testing::ValuesIn(commandCases)),
                         caseName);

} // namespace
