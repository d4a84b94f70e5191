#include "browser.h"
#include "maketarget.h"

#include "testbounds.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// For the server's port and the browser's session: a browser's own start,
// its profile and its driver's, on a loaded machine, come on top of a
// page's, which startSeconds bounds.
constexpr double sessionSeconds = 2 * startSeconds;
constexpr double commandSeconds = 20.0; // for one command of the driver (a screenshot, a page)

// The engine as the driver names it: its name in lower case.
std::string engineArgument(Engine engine)
{
    std::string name = nameOf(engine);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// A script of the test's own, run by Debian's Python.
ChildOptions python(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {VEMTOR_PYTHON, "-u"};
    argv.insert(argv.end(), args.begin(), args.end());
    return {argv};
}

// The text as a JSON string. Lines of a pipe are atomic only up to PIPE_BUF
// bytes: the tests' expressions stay well below.
std::string jsonString(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// A binary PPM (P6, 8 bits) as ImageMagick writes it; empty when it is not one.
Image readPpm(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    Image image;
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0)
        return image;
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        return image;
    image.width = width;
    image.height = height;
    for (size_t i = 0; i < bytes.size(); i += 3)
        image.pixels.push_back({bytes[i] / 255.0f, bytes[i + 1] / 255.0f, bytes[i + 2] / 255.0f});
    return image;
}

// The driver's arguments for an engine's browser started so.
std::vector<std::string> driverArguments(Engine engine, const std::string& pipe,
                                         const std::string& profile, const BrowserStart& start)
{
    std::ostringstream ratio;
    ratio << start.pixelRatio;
    std::vector<std::string> args = {
        VEMTOR_WEB_DRIVER, engineArgument(engine), "serve", pipe, profile, "--ratio", ratio.str()};
    if (!start.webgl)
        args.emplace_back("--no-webgl");
    if (start.ownContext)
        args.emplace_back("--own-context");
    return args;
}

// Where the shared sessions are kept, one an engine, for the two below.
std::map<Engine, std::shared_ptr<BrowserSession>>& sharedSlots()
{
    static std::map<Engine, std::shared_ptr<BrowserSession>> shared;
    return shared;
}

// The engine's browser that the Browsers started the usual way share,
// started when the first asks for it, and again after one that has gone.
std::shared_ptr<BrowserSession> sharedSession(Engine engine)
{
    std::shared_ptr<BrowserSession>& shared = sharedSlots()[engine];
    if (shared == nullptr || !shared->running())
        shared = std::make_shared<BrowserSession>(engine, BrowserStart{});
    return shared;
}

// Ends the shared browsers once the program's tests have run, and before it
// exits: the display tests' programs leave with _Exit, which runs no
// destructor of a static.
class SharedSessionsEnd : public ::testing::Environment {
  public:
    void TearDown() override { sharedSlots().clear(); }
};

// GoogleTest owns its environments.
const ::testing::Environment* const sharedSessionsEnd =
    ::testing::AddGlobalTestEnvironment(std::make_unique<SharedSessionsEnd>().release());

// A name for each page of the process, unique among them.
std::string nextPageId()
{
    static int pages = 0;
    return "page" + std::to_string(++pages);
}

// The project's server, or the tests' holding one where the engine's
// console hook, a wasm held until the page says, or the test's way of
// serving needs it.
std::vector<std::string> serverArguments(const std::string& folder, Engine engine, bool holdWasm,
                                         const Serving& serving)
{
    const bool hooked = engine == Engine::WebKit || holdWasm;
    if (!hooked && serving.usual())
        return {VEMTOR_WEB_SERVER, folder};
    std::vector<std::string> args = {VEMTOR_HOLDING_SERVER, folder};
    if (hooked)
        args.emplace_back("--console-hook");
    if (serving.holdUntilAllAskedFor)
        args.emplace_back("--all-asked-first");
    if (!serving.wasmType.empty())
        args.insert(args.end(), {"--wasm-type", serving.wasmType});
    if (serving.plainHost)
        args.emplace_back("--plain");
    return args;
}

} // namespace

const std::vector<Engine>& engines()
{
    static const std::vector<Engine> all = {Engine::Chromium, Engine::Firefox, Engine::WebKit};
    return all;
}

const char* nameOf(Engine engine)
{
    switch (engine) {
    case Engine::Chromium: return "Chromium";
    case Engine::Firefox: return "Firefox";
    case Engine::WebKit: return "WebKit";
    }
    return "Unknown";
}

void PrintTo(Engine engine, std::ostream* os)
{
    *os << nameOf(engine);
}

WebServer::WebServer(const std::string& folder, Engine engine, bool holdWasm,
                     const Serving& serving)
    : server(std::make_unique<Child>(python(serverArguments(folder, engine, holdWasm, serving))))
{
    eventually(
        [&] {
            std::istringstream lines(server->output());
            std::getline(lines, address);
            return address.rfind("http://127.0.0.1:", 0) == 0 || !server->running();
        },
        sessionSeconds);
    if (address.rfind("http://127.0.0.1:", 0) != 0)
        address.clear();
}

WebServer::~WebServer() = default;

BrowserSession::BrowserSession(Engine engine, const BrowserStart& start)
    : commandPipe(files.path() + "/commands")
{
    if (::mkfifo(commandPipe.c_str(), S_IRUSR | S_IWUSR) != 0) {
        ADD_FAILURE() << "no pipe for the browser's driver";
        return;
    }
    std::vector<std::pair<std::string, std::string>> env = {{"TMPDIR", files.path()}};
    if (engine != Engine::Chromium) {
        display = std::make_unique<PrivateXServer>();
        if (display->display().empty()) {
            ADD_FAILURE() << "no X display for " << nameOf(engine);
            return;
        }
        env.emplace_back("DISPLAY", display->display());
    }
    // Settings, data and caches that the browser writes go to its profile,
    // not home: Chromium keeps the HTTP cache of a profile under the
    // config home in the cache home, which every session on the machine
    // would share, and a page served on a reused port would find another
    // session's files there.
    env.emplace_back("XDG_CONFIG_HOME", profile.path());
    env.emplace_back("XDG_DATA_HOME", profile.path());
    env.emplace_back("XDG_CACHE_HOME", profile.path());
    // A process group of its own, so that the browser, which the driver
    // starts, ends with it. Its temporary folder is the browser's own: a
    // browser that is killed leaves its singleton folder there, not in /tmp.
    ChildOptions options = python(driverArguments(engine, commandPipe, profile.path(), start));
    options.setEnv = env;
    options.ownGroup = true;
    auto driver = std::make_unique<Child>(options);
    eventually(
        [&] {
            return driver->output().find("serving\n") != std::string::npos || !driver->running();
        },
        sessionSeconds);
    if (driver->output().find("serving\n") == std::string::npos) {
        ADD_FAILURE() << nameOf(engine) << "'s session did not come up:\n" << driver->output();
        return;
    }
    server = std::move(driver);
}

BrowserSession::~BrowserSession()
{
    // Asked to end first, so that the browsers can take their processes
    // down with them; the Child kills whatever of its group is left.
    if (server != nullptr)
        server->end(SIGTERM, settleSeconds);
}

// One line to the server's pipe, then its answer: true when it says done.
// Anything else fails the test, with why.
bool BrowserSession::drive(const std::vector<std::string>& args)
{
    const std::string command = args.empty() ? std::string("nothing") : args.front();
    if (server == nullptr) {
        ADD_FAILURE() << "the browser's driver did not start, for " << command;
        return false;
    }
    std::string line = "[";
    for (const auto& arg : args)
        line += (line.size() > 1 ? "," : "") + jsonString(arg);
    line += "]\n";
    // Not blocking: a server gone leaves no reader, and the open fails at once.
    const int pipe = ::open(commandPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const bool written =
        pipe >= 0 && ::write(pipe, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (pipe >= 0)
        ::close(pipe);
    if (!written) {
        ADD_FAILURE() << "the browser's driver takes no commands, for " << command << "\n"
                      << server->output();
        return false;
    }
    const std::string number = std::to_string(++commandsServed);
    const std::string failed = "failed " + number + ": ";
    std::string answers;
    eventually(
        [&] {
            answers = server->output();
            return answers.find("done " + number + "\n") != std::string::npos ||
                   answers.find(failed) != std::string::npos || !server->running();
        },
        commandSeconds);
    if (answers.find("done " + number + "\n") != std::string::npos)
        return true;
    const size_t why = answers.find(failed);
    if (why != std::string::npos)
        ADD_FAILURE() << "the browser did not " << line.substr(0, line.size() - 1) << ": "
                      << answers.substr(why + failed.size(),
                                        answers.find('\n', why) - why - failed.size());
    else
        ADD_FAILURE() << "no answer from the browser in " << commandSeconds << " s to "
                      << line.substr(0, line.size() - 1) << "\n"
                      << answers;
    return false;
}

Browser::Browser(Engine engine, const BrowserStart& start)
    : session(start.usual() ? sharedSession(engine)
                            : std::make_shared<BrowserSession>(engine, start)),
      id(nextPageId()), consoleFile(files.path() + "/console.txt")
{
    opened = session->running() && session->drive({"page", id, consoleFile});
}

Browser::~Browser()
{
    // Its page goes, and the context with it, so that the next test's page
    // is the only one that draws.
    if (opened && session->running())
        session->drive({"close", id});
}

bool Browser::drive(const std::string& command, const std::vector<std::string>& args)
{
    std::vector<std::string> line = {command, id};
    line.insert(line.end(), args.begin(), args.end());
    return session->drive(line);
}

std::string Browser::saved(const std::string& command, const std::vector<std::string>& args)
{
    const std::string file = files.path() + "/" + command + ".json";
    fs::remove(file);
    std::vector<std::string> withFile = {file};
    withFile.insert(withFile.end(), args.begin(), args.end());
    if (!drive(command, withFile))
        return {};
    return readFile(file);
}

void Browser::open(const std::string& address, const Loading& loading)
{
    std::vector<std::string> args = {address};
    if (loading.bytesPerSecond > 0.0) {
        args.insert(args.end(), {"--throttle", std::to_string(loading.bytesPerSecond),
                                 std::to_string(loading.latencyMs)});
        if (loading.cached)
            args.emplace_back("--cached");
    }
    if (!loading.before.empty())
        args.push_back("--before=" + loading.before);
    drive("open", args);
}

void Browser::emulate(const Device& device)
{
    std::ostringstream ratio;
    ratio << device.ratio;
    drive("emulate", {std::to_string(device.width), std::to_string(device.height), ratio.str(),
                      device.mobile ? "1" : "0"});
}

void Browser::keys(const std::vector<std::string>& names)
{
    drive("keys", names);
}

void Browser::hold(const std::string& name, double seconds)
{
    drive("hold", {name, std::to_string(seconds)});
}

void Browser::touch(const std::vector<std::pair<float, float>>& points)
{
    std::vector<std::string> args;
    for (const auto& [x, y] : points) {
        args.push_back(std::to_string(x));
        args.push_back(std::to_string(y));
    }
    drive("touch", args);
}

void Browser::drag(float x, float y, float dy, int steps)
{
    drive("drag",
          {std::to_string(x), std::to_string(y), std::to_string(dy), std::to_string(steps)});
}

void Browser::wheel(float x, float y, float dy)
{
    drive("wheel", {std::to_string(x), std::to_string(y), std::to_string(dy)});
}

Image Browser::shot()
{
    return picture("shot");
}

Image Browser::deviceShot()
{
    return picture("deviceshot");
}

Image Browser::picture(const std::string& command)
{
    const std::string name = files.path() + "/shot" + std::to_string(shots++);
    // Without a canvas (a page on its way to the next) the driver saves nothing.
    if (!drive(command, {name + ".png"}) || !fs::exists(name + ".png"))
        return {};
    if (runToEnd({{"convert", name + ".png", "-depth", "8", "ppm:" + name + ".ppm"}},
                 commandSeconds)
            .status != 0) {
        ADD_FAILURE() << "convert did not read the screenshot " << name << ".png";
        return {};
    }
    Image image = readPpm(name + ".ppm");
    fs::remove(name + ".png");
    fs::remove(name + ".ppm");
    return image;
}

std::string Browser::evaluate(const std::string& expression)
{
    return saved("evaluate", {expression});
}

std::string Browser::pages()
{
    return saved("pages", {});
}

void Browser::resize(int width, int height)
{
    drive("resize", {std::to_string(width), std::to_string(height)});
}

std::string Browser::devtools(const std::string& method, const std::string& parameters)
{
    return saved("devtools", {method, parameters});
}

std::vector<std::string> Browser::console() const
{
    std::vector<std::string> lines;
    std::ifstream in(consoleFile);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

UnpackedWebZip::UnpackedWebZip(const std::string& zip) : unpacked(zip)
{
    const std::string page = unpacked.find("index.html");
    if (!page.empty())
        dir = fs::path(page).parent_path().string();
}

std::string consoleText(const std::vector<std::string>& console)
{
    std::string text;
    for (const auto& line : console)
        text += "  [" + line + "]\n";
    return text;
}

std::vector<std::string> programLines(const std::vector<std::string>& console)
{
    std::vector<std::string> lines;
    const std::string prefix = "log: INFO: ";
    for (const auto& line : console)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

std::vector<std::string> troubles(const std::vector<std::string>& console)
{
    std::vector<std::string> found;
    for (const auto& line : console)
        if (line.rfind("log: ", 0) != 0 && line != "log:")
            found.push_back(line);
    return found;
}

std::string pageText(Browser& browser)
{
    // A page that is asked at once may still show the blank document before
    // its own, which has no status line.
    return browser.evaluate("document.getElementById('status')?.textContent ?? null");
}
