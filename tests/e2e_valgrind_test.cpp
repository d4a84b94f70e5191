// The real program in its window under valgrind's memcheck for a few seconds
// of drawing and some keys, ended with Escape: no memory error and no lost
// block that the program's own code is part of. Memcheck writes its findings
// as XML, one file per process, and the test reads the stacks from there.
#include "pixels.h"
#include "program.h"
#include "sceneexpectations.h"
#include "waiting.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Memcheck makes the program some fifty times slower, and more on a loaded
// two-core machine; these only keep a stuck run from hanging the suite.
constexpr double windowSeconds = 120.0;
constexpr double firstFrameSeconds = 60.0;
constexpr double quitSeconds = 180.0;
constexpr const char* xmlPattern = "memcheck.%p.xml";

// ---------------------------------------------------------------------------
// Memcheck's XML: each <error> has a <kind>, a <what> (or an <xwhat> with
// <text> and, for leaks, <leakedbytes>) and a <stack> of <frame>s, the
// innermost first.

std::string unescaped(std::string text)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), character);
    return text;
}

// The text of the first <name> element in the block, or "".
std::string element(const std::string& block, const std::string& name)
{
    const std::string open = "<" + name + ">";
    const size_t start = block.find(open);
    if (start == std::string::npos)
        return {};
    const size_t end = block.find("</" + name + ">", start);
    if (end == std::string::npos)
        return {};
    return unescaped(block.substr(start + open.size(), end - start - open.size()));
}

// Every <name> element of the block, whole.
std::vector<std::string> elements(const std::string& block, const std::string& name)
{
    std::vector<std::string> found;
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    for (size_t start = block.find(open); start != std::string::npos;
         start = block.find(open, start + 1)) {
        const size_t end = block.find(close, start);
        if (end == std::string::npos)
            break;
        found.push_back(block.substr(start, end + close.size() - start));
    }
    return found;
}

struct Frame {
    std::string function;
    std::string object;
    std::string directory;
    std::string file;
    std::string line;
};

struct Finding {
    std::string kind;
    std::string what;
    long leakedBytes = 0;
    std::vector<Frame> stack; // where it happened; for a leak, where the block was allocated
};

// The program's own code: its sources, or any function of its executable
// whose source is not known.
bool ownFrame(const Frame& frame)
{
    const std::string sources = "/jni/src";
    const bool inSources = frame.directory.size() >= sources.size() &&
                           frame.directory.compare(frame.directory.size() - sources.size(),
                                                   sources.size(), sources) == 0;
    static const std::string executable = fs::canonical(VEMTOR_BINARY).string();
    return inSources || frame.object == executable;
}

bool involvesOwnCode(const Finding& finding)
{
    for (const Frame& frame : finding.stack)
        if (ownFrame(frame))
            return true;
    return false;
}

bool isLeak(const Finding& finding)
{
    return finding.kind.rfind("Leak_", 0) == 0;
}

std::string describe(const Finding& finding)
{
    std::ostringstream out;
    out << finding.kind << ": " << finding.what << "\n";
    for (const Frame& frame : finding.stack) {
        out << (ownFrame(frame) ? "  * " : "    ")
            << (frame.function.empty() ? "???" : frame.function) << "  ("
            << (frame.file.empty() ? frame.object : frame.file + ":" + frame.line) << ")\n";
    }
    return out.str();
}

struct Report {
    bool finished = false; // memcheck wrote its closing status
    std::string processId;
    std::vector<Finding> findings;
    std::vector<std::pair<std::string, std::string>> suppressed; // name, count
};

Report readReport(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Report report;
    report.finished = xml.find("</valgrindoutput>") != std::string::npos;
    report.processId = element(xml, "pid");
    for (const std::string& block : elements(xml, "error")) {
        Finding finding;
        finding.kind = element(block, "kind");
        finding.what = element(block, "what");
        if (finding.what.empty())
            finding.what = element(element(block, "xwhat"), "text");
        const std::string bytes = element(block, "leakedbytes");
        finding.leakedBytes = bytes.empty() ? 0 : std::stol(bytes);
        const auto stacks = elements(block, "stack");
        if (!stacks.empty())
            for (const std::string& frame : elements(stacks.front(), "frame"))
                finding.stack.push_back({element(frame, "fn"), element(frame, "obj"),
                                         element(frame, "dir"), element(frame, "file"),
                                         element(frame, "line")});
        report.findings.push_back(finding);
    }
    for (const std::string& pair : elements(element(xml, "suppcounts"), "pair"))
        report.suppressed.emplace_back(element(pair, "name"), element(pair, "count"));
    return report;
}

// One report per process: the program and whatever it forked.
std::vector<Report> readReports(const std::string& folder)
{
    std::vector<Report> reports;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("memcheck.", 0) == 0 && entry.path().extension() == ".xml")
            reports.push_back(readReport(entry.path()));
    }
    return reports;
}

// ---------------------------------------------------------------------------
// The window.

// Whether the window shows more than the cleared background: the scene has
// been drawn.
bool sceneShows(unsigned long window)
{
    const Image image = windowPicture(window);
    return pixelsOf(image, sceneview::background, 0.05f) < image.width * image.height;
}

// ---------------------------------------------------------------------------

TEST(UnderMemcheck, NoErrorAndNoLostBlockOfItsOwn)
{
    if (VEMTOR_SANITIZED)
        GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    // Under memcheck the program runs as valgrind's tool, which the other
    // tests' checks for a process of the program left do not count.
    TempDir dir;
    dir.copyShaders();
    ProgramOptions options;
    options.args = {"-w"};
    options.workDir = dir.path();
    options.wrapper = {"valgrind",
                       "--leak-check=full",
                       "--num-callers=50",
                       "--xml=yes",
                       "--xml-file=" + (fs::path(dir.path()) / xmlPattern).string(),
                       std::string("--suppressions=") + VEMTOR_VALGRIND_SUPPRESSIONS};
    // SDL_Quit closes the display, and with it the GL driver unloads its
    // modules; what their static data pointed to would then look lost, in
    // frames that can no longer be named. Keeping them mapped to the end
    // leaves memcheck to judge the memory as it really is.
    options.setEnv = {{"LD_PRELOAD", VEMTOR_KEEPLOADED_SHIM}};
    Program program(options);

    const unsigned long window = program.waitForWindow(windowSeconds);
    ASSERT_NE(window, 0u) << program.output();
    EXPECT_TRUE(eventually([&] { return sceneShows(window); }, firstFrameSeconds))
        << "the scene never showed under memcheck";
    // The orbit, the top view, the eye's steps and the pause all run.
    const Image before = windowPicture(window);
    program.key("v Up Down v p p");
    // Drawing again after them: each has been read, and drawn after.
    EXPECT_TRUE(eventually([&] { return differingPixels(before, windowPicture(window)) > 0; },
                           firstFrameSeconds))
        << "the picture stood still after the keys";
    program.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output();

    const std::vector<Report> reports = readReports(dir.path());
    ASSERT_FALSE(reports.empty()) << "memcheck wrote no report\n" << program.output();
    for (const Report& report : reports) {
        SCOPED_TRACE("process " + report.processId);
        EXPECT_TRUE(report.finished) << "memcheck did not finish its report";
        long ownLost = 0;
        std::string lostBlocks;
        for (const Finding& finding : report.findings) {
            // Everything memcheck reports is shown; only the program's own fails.
            std::cout << "[memcheck " << report.processId << "] " << describe(finding);
            if (!involvesOwnCode(finding))
                continue;
            if (finding.kind == "Leak_DefinitelyLost") {
                ownLost += finding.leakedBytes;
                lostBlocks += describe(finding);
            } else if (!isLeak(finding)) {
                ADD_FAILURE() << "a memory error in the program's own code:\n" << describe(finding);
            }
        }
        EXPECT_EQ(ownLost, 0) << "bytes definitely lost from allocations of the program's code:\n"
                              << lostBlocks;
        for (const auto& [name, count] : report.suppressed)
            std::cout << "[memcheck " << report.processId << "] suppressed " << count << " x "
                      << name << "\n";
    }
}

} // namespace
