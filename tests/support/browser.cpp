#include "browser.h"
#include "maketarget.h"

#include "waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr double startSeconds = 20.0;   // for the server's port and the browser's
constexpr double commandSeconds = 20.0; // for one command of the driver
constexpr double endSeconds = 5.0;      // for the browser to end when asked

// A script of the test's own, run by Debian's Python.
ChildOptions python(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {VEMTOR_PYTHON, "-u"};
    argv.insert(argv.end(), args.begin(), args.end());
    return {argv};
}

// The first line of a file once it is there and whole; empty when it does not come in time.
std::string firstLineOf(const std::string& file, double seconds)
{
    std::string line;
    eventually(
        [&] {
            std::ifstream in(file);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            const size_t end = text.find('\n');
            if (end == std::string::npos)
                return false;
            line = text.substr(0, end);
            return true;
        },
        seconds);
    return line;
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

std::vector<std::string> chromiumArguments(const std::string& profile,
                                           const std::vector<std::string>& switches)
{
    std::vector<std::string> args = {
        "--headless=new",
        // WebGL2 on the CPU, the same on every machine.
        "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader",
        // Nothing reaches out of the machine, and no first-run pages.
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--disable-quic",
        "--disable-crash-reporter",
        "--user-data-dir=" + profile,
        // The port is picked free and written to DevToolsActivePort in the profile.
        "--remote-debugging-port=0",
        "--window-size=1024,768",
    };
    // Chromium's sandbox refuses to run as root.
    if (geteuid() == 0)
        args.emplace_back("--no-sandbox");
    args.insert(args.end(), switches.begin(), switches.end());
    args.emplace_back("about:blank");
    return args;
}

// Where the shared Chromium is kept, for the two below.
std::shared_ptr<Chromium>& sharedSlot()
{
    static std::shared_ptr<Chromium> shared;
    return shared;
}

// The Chromium that the Browsers without switches share, started when the
// first asks for it, and again after one that has gone.
std::shared_ptr<Chromium> sharedChromium()
{
    std::shared_ptr<Chromium>& shared = sharedSlot();
    if (shared == nullptr || !shared->running())
        shared = std::make_shared<Chromium>(std::vector<std::string>{});
    return shared;
}

// Ends the shared Chromium once the program's tests have run, and before it
// exits: the display tests' programs leave with _Exit, which runs no
// destructor of a static.
class SharedChromiumEnd : public ::testing::Environment {
  public:
    void TearDown() override { sharedSlot().reset(); }
};

// GoogleTest owns its environments.
const ::testing::Environment* const sharedChromiumEnd =
    ::testing::AddGlobalTestEnvironment(std::make_unique<SharedChromiumEnd>().release());

} // namespace

WebServer::WebServer(const std::string& folder)
    : server(std::make_unique<Child>(python({VEMTOR_WEB_SERVER, folder})))
{
    eventually(
        [&] {
            std::istringstream lines(server->output());
            std::getline(lines, address);
            return address.rfind("http://127.0.0.1:", 0) == 0 || !server->running();
        },
        startSeconds);
    if (address.rfind("http://127.0.0.1:", 0) != 0)
        address.clear();
}

WebServer::~WebServer() = default;

Chromium::Chromium(const std::vector<std::string>& switches)
{
    // A process group of its own, so that every process of the browser ends
    // with it. Its temporary folder is the browser's own: a browser that is
    // killed leaves its singleton folder there, not in /tmp.
    std::vector<std::string> argv = {VEMTOR_CHROMIUM};
    for (const std::string& arg : chromiumArguments(profile.path(), switches))
        argv.push_back(arg);
    process = std::make_unique<Child>(ChildOptions{argv, {}, {{"TMPDIR", files.path()}}, {}, true});
    devtoolsPort = firstLineOf(profile.path() + "/DevToolsActivePort", startSeconds);
}

Chromium::~Chromium()
{
    // Asked to end first, so that it can take its processes down with it; the
    // Child kills whatever of its group is left.
    process->end(SIGTERM, endSeconds);
}

Browser::Browser(const std::vector<std::string>& switches)
    : chromium(switches.empty() ? sharedChromium() : std::make_shared<Chromium>(switches)),
      consoleFile(files.path() + "/console.txt")
{
    if (!chromium->port().empty())
        startServing();
}

Browser::~Browser()
{
    recorder.reset();
    // Asked to end, it closes the page and its context.
    if (server != nullptr)
        server->end(SIGTERM, endSeconds);
}

void Browser::startServing()
{
    commandPipe = files.path() + "/commands";
    if (::mkfifo(commandPipe.c_str(), S_IRUSR | S_IWUSR) != 0)
        return;
    server = std::make_unique<Child>(
        python({VEMTOR_WEB_DRIVER, chromium->port(), "serve", commandPipe}));
    const std::string serving = "serving ";
    eventually(
        [&] {
            const std::string said = server->output();
            const size_t line = said.find(serving);
            const size_t end = said.find('\n', line);
            if (line != std::string::npos && end != std::string::npos)
                target = said.substr(line + serving.size(), end - line - serving.size());
            return !target.empty() || !server->running();
        },
        startSeconds);
}

// One line to the server's pipe, then its answer: true when it says done.
// Anything else fails the test, with why.
bool Browser::drive(const std::vector<std::string>& args)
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

void Browser::open(const std::string& address, const Loading& loading)
{
    std::vector<std::string> args = {VEMTOR_WEB_DRIVER, chromium->port(), "open"};
    args.insert(args.end(), {target, address, consoleFile});
    if (loading.bytesPerSecond > 0.0) {
        args.insert(args.end(), {"--throttle", std::to_string(loading.bytesPerSecond),
                                 std::to_string(loading.latencyMs)});
    }
    if (!loading.before.empty())
        args.push_back("--before=" + loading.before);
    recorder = std::make_unique<Child>(python(args));
}

void Browser::emulate(const Device& device)
{
    std::ostringstream ratio;
    ratio << device.ratio;
    drive({"emulate", std::to_string(device.width), std::to_string(device.height), ratio.str(),
           device.mobile ? "1" : "0"});
}

void Browser::keys(const std::vector<std::string>& names)
{
    std::vector<std::string> args = {"keys"};
    args.insert(args.end(), names.begin(), names.end());
    drive(args);
}

void Browser::hold(const std::string& name, double seconds)
{
    drive({"hold", name, std::to_string(seconds)});
}

void Browser::touch(const std::vector<std::pair<float, float>>& points)
{
    std::vector<std::string> args = {"touch"};
    for (const auto& [x, y] : points) {
        args.push_back(std::to_string(x));
        args.push_back(std::to_string(y));
    }
    drive(args);
}

void Browser::drag(float x, float y, float dy, int steps)
{
    drive(
        {"drag", std::to_string(x), std::to_string(y), std::to_string(dy), std::to_string(steps)});
}

void Browser::wheel(float x, float y, float dy)
{
    drive({"wheel", std::to_string(x), std::to_string(y), std::to_string(dy)});
}

Image Browser::shot()
{
    const std::string name = files.path() + "/shot" + std::to_string(shots++);
    // Without a canvas (a page on its way to the next) the driver saves nothing.
    if (!drive({"shot", name + ".png"}) || !fs::exists(name + ".png"))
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
    const std::string file = files.path() + "/value.json";
    fs::remove(file);
    if (!drive({"evaluate", file, expression}))
        return {};
    return readFile(file);
}

std::string Browser::pages()
{
    const std::string file = files.path() + "/pages.json";
    fs::remove(file);
    if (!drive({"pages", file}))
        return {};
    return readFile(file);
}

void Browser::resize(int width, int height)
{
    drive({"resize", std::to_string(width), std::to_string(height)});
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
    return browser.evaluate("document.getElementById('status').textContent");
}
