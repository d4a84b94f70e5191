// Measures the page as a visitor gets it, from the zip of `make web`
// (VEMTOR_WEB_ZIP) unpacked and served by the tree's scripts/serve-web.py to
// the browser engines of the web tests, through their support (browser.h):
// - the bytes of each of the page's files, raw and as served to Chromium,
//   which asks for them with its own Accept-Encoding (gzip, deflate, br,
//   zstd), from its resource timing;
// - the first draw over Chromium's throttled networks, with the cache off
//   (a first visit) and on (a second visit, after one on the open network);
// - the frames a second while the scene runs, and the page's own
//   animation-frame and timer callbacks a second while it is paused, in
//   each engine.
// Each figure is the minimum, median and maximum of `runs` runs. It asserts
// nothing: a benchmark measures.
#include "browser.h"
#include "browserdriver.h"
#include "waiting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int runs = 5;
// How long a first draw over the slowest network may take before the run
// counts as none; far above the 9 to 10 s that 400 kbit/s took at 6f32b36.
constexpr double firstDrawSeconds = 60.0;
constexpr double idleSeconds = 3.0;      // each count of frames or callbacks
constexpr double pauseSeenSeconds = 1.0; // for the 'p' to reach the program
constexpr double warmUpSeconds = 1.0;    // after the first frame
constexpr double bitsPerByte = 8.0;
constexpr double msPerSecond = 1000.0;

struct Network {
    const char* name;
    double bitsPerSecond;
    double latencyMs;
};

// DevTools' Slow 4G, and a network slower still.
const std::vector<Network> networks = {{"Slow 4G (1.6 Mbit/s, 150 ms)", 1.6e6, 150.0},
                                       {"400 kbit/s, 400 ms", 4e5, 400.0}};

// Records when the program begins its first frame (its first clear), in
// milliseconds from the navigation's start, before the page's own scripts.
const char* const firstDrawWatch = R"(
(() => {
  const clear = WebGL2RenderingContext.prototype.clear;
  WebGL2RenderingContext.prototype.clear = function (mask) {
    if (window.firstDrawAt === undefined)
      window.firstDrawAt = performance.now();
    return clear.call(this, mask);
  };
})())";

// Each of the page's files, the page itself first, as
// "NAME RAW SERVED WIRE" lines: the body as it is, as served (compressed
// where the server compressed it) and what came over the network with the
// headers (0 for a file from the cache).
const char* const filesFetched = R"(
[...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
  .map((e) => [new URL(e.name).pathname.split('/').pop() || 'index.html', e.decodedBodySize,
               e.encodedBodySize, e.transferSize].join(' ')).join('\n'))";

struct Figures {
    std::vector<double> samples;
    void add(double value) { samples.push_back(value); }
    // With this many decimals.
    std::string summary(int decimals) const
    {
        if (samples.empty())
            return "not measured";
        std::vector<double> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double median =
            n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
        char text[128];
        // The same in every run, as a file's bytes are: one figure says it.
        if (sorted.front() == sorted.back()) {
            std::snprintf(text, sizeof text, "%.*f", decimals, median);
            return text;
        }
        std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, sorted.front(), decimals,
                      median, decimals, sorted.back());
        return text;
    }
};

// A JSON string's text, for the few plain strings the page gives back.
std::string unquoted(const std::string& json)
{
    std::string text;
    for (size_t i = 1; i + 1 < json.size(); ++i) {
        if (json[i] == '\\' && i + 2 < json.size()) {
            ++i;
            text += json[i] == 'n' ? '\n' : json[i];
        } else {
            text += json[i];
        }
    }
    return text;
}

struct FileBytes {
    Figures raw, served, wire;
};

class PageBench {
  public:
    explicit PageBench(std::string zip) : zip(std::move(zip)) {}

    // Cold: a page of its own (a fresh cache), the cache off. Warm: a page
    // of its own that has seen the page once on the open network, then
    // again over the throttled one with the cache on.
    void firstDraws(const Network& network, bool warm, Figures& seconds, Figures& wireBytes)
    {
        const UnpackedWebZip folder(zip);
        const WebServer server(folder.folder(), Engine::Chromium);
        Browser browser(Engine::Chromium);
        if (server.page().empty() || !browser.started())
            return;
        Loading loading;
        loading.before = firstDrawWatch;
        if (warm) {
            browser.open(server.page(), loading);
            if (!drawn(browser))
                return;
        }
        loading.bytesPerSecond = network.bitsPerSecond / bitsPerByte;
        loading.latencyMs = network.latencyMs;
        loading.cached = warm;
        browser.open(server.page(), loading);
        if (!drawn(browser))
            return;
        seconds.add(std::atof(browser.evaluate("firstDrawAt").c_str()) / msPerSecond);
        double wire = 0.0;
        double rawTotal = 0.0;
        double servedTotal = 0.0;
        std::istringstream lines(unquoted(browser.evaluate(filesFetched)));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream parts(line);
            std::string name;
            double raw = 0.0, served = 0.0, over = 0.0;
            parts >> name >> raw >> served >> over;
            wire += over;
            rawTotal += raw;
            servedTotal += served;
            if (!warm) {
                files[name].raw.add(raw);
                files[name].served.add(served);
                files[name].wire.add(over);
            }
        }
        wireBytes.add(wire);
        if (!warm) {
            totals.raw.add(rawTotal);
            totals.served.add(servedTotal);
            totals.wire.add(wire);
        }
    }

    // The bytes of each file on the cold visits.
    std::map<std::string, FileBytes> files;
    FileBytes totals;

  private:
    static bool drawn(Browser& browser)
    {
        return eventually(
            [&] { return browser.evaluate("typeof firstDrawAt === 'number'") == "true"; },
            firstDrawSeconds);
    }

    const std::string zip;
};

struct Idle {
    Figures framesRunning, callbacksPaused, framesPaused;
};

// The windowed page, running and then paused, in one engine.
void idleRun(const std::string& zip, Engine engine, Idle& idle)
{
    BrowserDriver driver(zip, engine);
    driver.start({{"-w"}});
    if (!driver.pageOpened() || !driver.waitForWindow())
        return;
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUpSeconds));
    const Idling running = driver.idle(idleSeconds);
    driver.press("p");
    std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeenSeconds));
    const Idling paused = driver.idle(idleSeconds);
    idle.framesRunning.add(running.frames / running.seconds);
    idle.callbacksPaused.add(paused.wakeUps / paused.seconds);
    idle.framesPaused.add(paused.frames / paused.seconds);
}

void printFiles(const std::map<std::string, FileBytes>& files, const FileBytes& totals)
{
    std::printf("\nBytes of each file on a first visit, Chromium (min / median / max of %d)\n",
                runs);
    std::printf("  %-14s %-28s %-28s %-28s\n", "", "raw", "served (body)", "over the wire");
    for (const auto& [name, bytes] : files)
        std::printf("  %-14s %-28s %-28s %-28s\n", name.c_str(), bytes.raw.summary(0).c_str(),
                    bytes.served.summary(0).c_str(), bytes.wire.summary(0).c_str());
    std::printf("  %-14s %-28s %-28s %-28s\n", "(all)", totals.raw.summary(0).c_str(),
                totals.served.summary(0).c_str(), totals.wire.summary(0).c_str());
}

} // namespace

int main()
{
    const std::string zip = webZip();
    if (zip.empty()) {
        std::fprintf(stderr, "%s\n", webZipMissing().c_str());
        return 2;
    }
    std::printf("The page of %s, served by scripts/serve-web.py; %d runs each\n", zip.c_str(),
                runs);
    PageBench page(zip);
    std::printf("\nFirst draw from the navigation's start, Chromium (min / median / max, s), and "
                "the bytes over the wire\n");
    std::string summary;
    for (const Network& network : networks) {
        for (const bool warm : {false, true}) {
            Figures seconds;
            Figures wire;
            for (int run = 0; run < runs; ++run)
                page.firstDraws(network, warm, seconds, wire);
            const char* const visit = warm ? "warm (a second visit)" : "cold (cache off)";
            std::printf("  %-30s %-24s %-24s %s bytes\n", network.name, visit,
                        seconds.summary(2).c_str(), wire.summary(0).c_str());
            summary += std::string(" ") + network.name + " " + (warm ? "warm " : "cold ") +
                       seconds.summary(2) + " s;";
        }
    }
    printFiles(page.files, page.totals);

    std::printf("\nThe windowed page (-w), min / median / max of %d runs of %.0f s each\n", runs,
                idleSeconds);
    std::printf("  %-10s %-26s %-26s %-26s\n", "", "frames/s running", "callbacks/s paused",
                "frames/s paused");
    for (const Engine engine : engines()) {
        Idle idle;
        for (int run = 0; run < runs; ++run)
            idleRun(zip, engine, idle);
        std::printf("  %-10s %-26s %-26s %-26s\n", nameOf(engine),
                    idle.framesRunning.summary(1).c_str(), idle.callbacksPaused.summary(1).c_str(),
                    idle.framesPaused.summary(1).c_str());
        summary += std::string(" ") + nameOf(engine) + " running " + idle.framesRunning.summary(1) +
                   " frames/s, paused " + idle.callbacksPaused.summary(1) + " callbacks/s;";
    }
    std::printf("\nweb summary:%s\n", summary.c_str());
    return 0;
}
