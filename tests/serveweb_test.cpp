// scripts/serve-web.py (make serve-web, the web tests' server) serves its
// folder and nothing else, to this machine alone: a request that climbs out
// of the folder, raw or with its dots and slashes percent-encoded, finds
// nothing (404), and the server listens on 127.0.0.1 only. The requests go
// over a socket as they are written, since URL libraries tidy such paths
// away before they send them; the listening sockets are the server's own,
// as the kernel lists them.
//
// `make serve-web` serves the page's files alone, as the zip has them: run
// in a clone whose build folder holds CMake's cache beside them (stand-ins
// for the build, the real script), it answers each file in the form the
// request's Accept-Encoding takes, with its type, and 404 for the cache, a
// folder and anything else. Every answer asks the browser to come back
// before it uses its copy, a 304 when nothing changed; connections are kept
// between requests.
#include "procfs.h"
#include "program.h"
#include "waiting.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string server = std::string(VEMTOR_ASSETS) + "/../scripts/serve-web.py";
const std::string python = "/usr/bin/python3"; // Debian's, whatever else is on PATH
constexpr double serveSeconds = 10.0;          // how long it may take to listen
constexpr int answerSeconds = 10;              // how long an answer may take
constexpr std::size_t mostAnswerBytes = 1 << 20;
const std::string inside = "the page inside the folder\n";
const std::string outside = "a file beside the folder\n";

// The served folder, site/, with the file beside it that must stay out of reach.
class Folders {
  public:
    Folders()
    {
        fs::create_directory(fs::path(dir.path()) / "site");
        dir.write("site/index.html", inside);
        dir.write("secret.txt", outside);
    }
    std::string site() const { return dir.path() + "/site"; }

  private:
    TempDir dir;
};

// The server on the folder, once it has said where it listens.
class Server {
  public:
    explicit Server(const std::string& folder) : Server(ChildOptions{{python, server, folder}}) {}
    // Started as the command says, which prints the address on a line of its own.
    explicit Server(const ChildOptions& command) : process(command)
    {
        const std::regex address("(?:^|\n)http://127\\.0\\.0\\.1:([0-9]+)/index\\.html\n");
        eventually(
            [&] {
                std::smatch found;
                const std::string output = process.output();
                if (std::regex_search(output, found, address))
                    port = std::stoi(found[1]);
                return port != 0 || !process.running();
            },
            serveSeconds);
    }
    int listening() const { return port; } // 0: it did not start
    pid_t pid() const { return process.pid(); }
    std::string output() const { return process.output(); }

  private:
    Child process;
    int port = 0;
};

// Closes the socket it holds when it goes.
class Socket {
  public:
    Socket() : fd(socket(AF_INET, SOCK_STREAM, 0)) {}
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd; }

  private:
    int fd;
};

// A connection to the server, each of whose reads and writes is bounded.
class Connection {
  public:
    explicit Connection(int port)
    {
        if (connection.get() < 0)
            return;
        const timeval bound{answerSeconds, 0};
        setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        open = connect(connection.get(), reinterpret_cast<const sockaddr*>(&address),
                       sizeof(address)) == 0;
    }
    bool send(const std::string& request)
    {
        open = open && ::send(connection.get(), request.data(), request.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(request.size());
        return open;
    }
    // What came until the server closed the connection.
    std::string untilClosed()
    {
        while (open && received.size() < mostAnswerBytes && receive()) {
        }
        return std::move(received);
    }
    // One whole answer to a GET, as long as its Content-Length says (a 304
    // has no body, whatever its length); empty when none came whole.
    std::string answer();

  private:
    bool receive()
    {
        char buffer[4096];
        const ssize_t got = recv(connection.get(), buffer, sizeof(buffer), 0);
        if (got > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        return got > 0;
    }

    const Socket connection;
    bool open = false;
    std::string received;
};

// Sends the request line as it is, HTTP/1.0, with these header lines (each
// ending in CRLF), and returns the whole answer (the server closes the
// connection after it); empty when none came.
std::string ask(int port, const std::string& target, const std::string& headers = {})
{
    Connection connection(port);
    if (!connection.send("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n"))
        return {};
    return connection.untilClosed();
}

// The status code of an answer's first line; 0 when it has none.
int status(const std::string& answer)
{
    const std::regex line("^HTTP/1\\.[01] ([0-9]{3}) ");
    std::smatch found;
    return std::regex_search(answer, found, line) ? std::stoi(found[1]) : 0;
}

const std::string endOfHead = "\r\n\r\n";

// The value of an answer's header field, its name in any case; none when
// the answer has no such field.
std::optional<std::string> header(const std::string& answer, const std::string& name)
{
    std::istringstream lines(answer.substr(0, answer.find(endOfHead)));
    std::string line;
    std::getline(lines, line); // the status line
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == lower(name))
            return line.substr(std::min(line.find_first_not_of(' ', colon + 1), line.size()));
    }
    return std::nullopt;
}

// What follows the answer's head.
std::string bodyOf(const std::string& answer)
{
    const auto end = answer.find(endOfHead);
    return end == std::string::npos ? std::string() : answer.substr(end + endOfHead.size());
}

std::string Connection::answer()
{
    std::size_t end = std::string::npos;
    while ((end = received.find(endOfHead)) == std::string::npos)
        if (received.size() >= mostAnswerBytes || !receive())
            return {};
    const std::size_t head = end + endOfHead.size();
    const auto length = header(received, "Content-Length");
    const std::size_t body = status(received) == 304 || !length ? 0 : std::stoul(*length);
    while (received.size() < head + body)
        if (!receive())
            return {};
    std::string whole = received.substr(0, head + body);
    received.erase(0, head + body);
    return whole;
}

struct RequestCase {
    const char* name;
    const char* target; // the request line's target, as sent
    int status;
};

void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServeWeb : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ServeWeb, ServesItsFolderAlone)
{
    const Folders folders;
    const Server web(folders.site());
    ASSERT_NE(web.listening(), 0) << web.output();
    const std::string answer = ask(web.listening(), GetParam().target);
    EXPECT_EQ(status(answer), GetParam().status) << answer;
    const std::string body = answer.substr(std::min(answer.find("\r\n\r\n"), answer.size()));
    if (GetParam().status == 200) {
        EXPECT_NE(body.find(inside), std::string::npos) << answer;
    }
    EXPECT_EQ(body.find(outside), std::string::npos) << answer;
    EXPECT_EQ(body.find("root:"), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServeWeb,
    ::testing::Values(
        // The control: what the folder holds is served.
        RequestCase{"its_page", "/index.html", 200},
        RequestCase{"up_to_the_file_beside", "/../secret.txt", 404},
        // Far enough up to reach the root from any temporary folder.
        RequestCase{"up_to_etc_passwd", "/../../../../../../../../../../etc/passwd", 404},
        RequestCase{"up_without_a_leading_slash", "../secret.txt", 404},
        RequestCase{"encoded_dots",
                    "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", 404},
        RequestCase{
            "encoded_dots_and_slashes",
            "/%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd",
            404},
        RequestCase{"encoded_in_capitals", "/%2E%2E%2Fsecret.txt", 404},
        RequestCase{"encoded_slash_after_dots", "/..%2fsecret.txt", 404},
        RequestCase{"one_dot_encoded", "/.%2e/secret.txt", 404}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServeWebListening, OnTheLoopbackAddressAlone)
{
    const Folders folders;
    const Server web(folders.site());
    ASSERT_NE(web.listening(), 0) << web.output();
    const std::set<std::string> inodes = socketsOf(web.pid());
    const std::vector<std::string> ipv4 = listeningAddresses("tcp", inodes);
    EXPECT_EQ(listeningAddresses("tcp6", inodes), std::vector<std::string>{});
    ASSERT_EQ(ipv4.size(), 1u) << "the server holds " << inodes.size() << " sockets";
    const std::string& local = ipv4.front();
    const auto colon = local.find(':');
    ASSERT_NE(colon, std::string::npos) << local;
    EXPECT_EQ(static_cast<std::uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16)),
              htonl(INADDR_LOOPBACK))
        << local;
    EXPECT_EQ(std::stoi(local.substr(colon + 1), nullptr, 16), web.listening()) << local;
}

// What `make serve-web` is run in: a clone whose path has a space, with the
// web build folder as `make web` leaves it, CMake's cache and the linked
// page at its top and, in the folder the zip is packed from, the page's
// files with their brotli and gzip forms, written after them as the build
// writes them. Every file holds its own place, so that an answer shows which
// file it is. Stand-ins build nothing; the scripts are the real ones.
const fs::path sourceDir = fs::path(VEMTOR_ASSETS).parent_path();
const std::string webDir = "web build";
const std::string stageName = "vemtor-" VEMTOR_VERSION "-web";
const std::vector<std::string> compressedFiles = {"index.html", "vemtor.js", "vemtor.wasm",
                                                  "frag.glsl", "manifest.webmanifest"};
const std::vector<std::string> rawFiles = {"README.txt", "icons/icon-192.png"};
const std::vector<std::string> buildFiles = {"index.html", "vemtor.js", "vemtor.wasm", "frag.glsl",
                                             "CMakeFiles/Makefile.cmake"};
const std::string staleFile = "stale.glsl"; // its brotli form is older than it
// A link made after its brotli form, to a file older than that form.
const std::string linkedFile = "linked.glsl";

std::string contentOf(const std::string& place)
{
    return "this is " + place + "\n";
}

class WebBuild {
  public:
    WebBuild()
    {
        fs::create_directories(clone() / "scripts");
        fs::create_directories(bin());
        fs::create_directories(build() / stageName / "icons");
        fs::create_directories(build() / "CMakeFiles");
        for (const char* const file :
             {"Makefile", "versions.env", "scripts/serve-web.py", "scripts/built-zip.sh"})
            fs::copy(sourceDir / file, clone() / file);
        executable(bin() / "cmake", "exit 0\n");
        executable(clone() / "scripts/install-deps.sh", "exit 0\n");
        executable(clone() / "scripts/web-deps.sh", "echo /no/web-deps\n");
        write(build() / "CMakeCache.txt", "CMAKE_PROJECT_VERSION:STATIC=" VEMTOR_VERSION "\n");
        write(build() / (stageName + ".zip"), "PK");
        for (const std::string& file : buildFiles)
            write(build() / file, contentOf(file));
        for (const std::string& file : compressedFiles)
            place(file);
        for (const std::string& file : rawFiles)
            place(file);
        for (const std::string& file : compressedFiles)
            for (const char* const suffix : {".br", ".gz"})
                place(file + suffix);
        place(staleFile + ".br");
        place(staleFile);
        const fs::path stale = staged(staleFile + ".br");
        fs::last_write_time(stale, fs::last_write_time(stale) - std::chrono::hours(1));
        place(linkedFile + ".br");
        const fs::path target = build() / "linked-target";
        write(target, contentOf(stageName + "/" + linkedFile));
        fs::last_write_time(target, fs::last_write_time(target) - std::chrono::hours(2));
        fs::create_symlink(target, staged(linkedFile));
    }
    // `make serve-web` with the stand-ins first on its PATH, in a process
    // group of its own, so that the server goes with it.
    ChildOptions serving() const
    {
        const char* const inherited = std::getenv("PATH");
        return {{"make", "-C", clone().string(), "serve-web", "JOBS=1", "WEB_DIR=" + webDir},
                {},
                {{"PATH", bin().string() + ":" + (inherited ? inherited : "/usr/bin:/bin")}},
                {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"},
                true};
    }
    fs::path staged(const std::string& file) const { return build() / stageName / file; }
    // Puts a file into the staged folder, holding its place.
    void place(const std::string& file) const
    {
        write(staged(file), contentOf(stageName + "/" + file));
    }

  private:
    fs::path clone() const { return fs::path(dir.path()) / "my clone"; }
    fs::path bin() const { return fs::path(dir.path()) / "bin"; }
    fs::path build() const { return clone() / webDir; }
    static void write(const fs::path& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static void executable(const fs::path& file, const std::string& body)
    {
        write(file, "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
    }

    const TempDir dir;
};

struct ServedCase {
    const char* name;
    const char* target;
    const char* accepts;  // the request's Accept-Encoding; none when null
    int status;           // 200 or 404
    const char* file;     // of the staged folder, whose bytes come (200)
    const char* encoding; // the answer's Content-Encoding; "" for none
    const char* type;     // its Content-Type
    bool varies;          // with Vary: Accept-Encoding
};

void PrintTo(const ServedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MakeServeWeb : public ::testing::TestWithParam<ServedCase> {};

TEST_P(MakeServeWeb, ServesThePageAloneInTheFormAsked)
{
    const ServedCase& c = GetParam();
    const WebBuild build;
    const Server web(build.serving());
    ASSERT_NE(web.listening(), 0) << web.output();
    const std::string accepts =
        c.accepts ? std::string("Accept-Encoding: ") + c.accepts + "\r\n" : "";
    const std::string answer = ask(web.listening(), c.target, accepts);
    ASSERT_EQ(status(answer), c.status) << answer;
    const std::string body = bodyOf(answer);
    if (c.status != 200) {
        // Nothing of the folder's, nor a listing of it.
        EXPECT_EQ(body.find("this is"), std::string::npos) << answer;
        for (const char* const name : {"CMake", "icon-192", "index.html", stageName.c_str()})
            EXPECT_EQ(body.find(name), std::string::npos) << answer;
        return;
    }
    EXPECT_EQ(body, contentOf(stageName + "/" + c.file)) << answer;
    EXPECT_EQ(header(answer, "Content-Length"), std::to_string(body.size())) << answer;
    EXPECT_EQ(header(answer, "Content-Type"), c.type) << answer;
    EXPECT_EQ(header(answer, "Content-Encoding").value_or(""), c.encoding) << answer;
    EXPECT_EQ(header(answer, "Vary").value_or(""), c.varies ? "Accept-Encoding" : "") << answer;
    EXPECT_EQ(header(answer, "Cache-Control"), "no-cache") << answer;
}

const char* const html = "text/html; charset=utf-8";
const char* const text = "text/plain; charset=utf-8";
const char* const wasm = "application/wasm";

INSTANTIATE_TEST_SUITE_P(
    Requests, MakeServeWeb,
    ::testing::Values(
        ServedCase{"page_in_brotli", "/index.html", "gzip, deflate, br, zstd", 200, "index.html.br",
                   "br", html, true},
        ServedCase{"page_in_gzip", "/index.html", "gzip, deflate", 200, "index.html.gz", "gzip",
                   html, true},
        ServedCase{"page_as_it_is", "/index.html", nullptr, 200, "index.html", "", html, true},
        ServedCase{"page_as_it_is_when_neither_is_taken", "/index.html", "br;q=0, gzip;q=0", 200,
                   "index.html", "", html, true},
        ServedCase{"folder_of_the_page", "/", "br", 200, "index.html.br", "br", html, true},
        ServedCase{"wasm_in_brotli", "/vemtor.wasm", "br", 200, "vemtor.wasm.br", "br", wasm, true},
        ServedCase{"wasm_in_gzip_when_brotli_is_refused", "/vemtor.wasm", "br;q=0, gzip", 200,
                   "vemtor.wasm.gz", "gzip", wasm, true},
        ServedCase{"program_in_brotli", "/vemtor.js", "gzip, br", 200, "vemtor.js.br", "br",
                   "text/javascript", true},
        ServedCase{"shader_in_gzip", "/frag.glsl", "gzip", 200, "frag.glsl.gz", "gzip", text, true},
        ServedCase{"manifest_in_brotli", "/manifest.webmanifest", "br", 200,
                   "manifest.webmanifest.br", "br", "application/manifest+json", true},
        ServedCase{"icon_as_it_is", "/icons/icon-192.png", "gzip, br", 200, "icons/icon-192.png",
                   "", "image/png", false},
        ServedCase{"readme_as_it_is", "/README.txt", "gzip, br", 200, "README.txt", "", text,
                   false},
        ServedCase{"stale_form_never", "/stale.glsl", "br", 200, "stale.glsl", "", text, true},
        ServedCase{"stale_form_never_under_a_link", "/linked.glsl", "br", 200, "linked.glsl", "",
                   text, true},
        ServedCase{"cmake_cache", "/CMakeCache.txt", nullptr, 404, "", "", "", false},
        ServedCase{"cmake_cache_above", "/../CMakeCache.txt", nullptr, 404, "", "", "", false},
        ServedCase{"cmake_folder", "/CMakeFiles/", nullptr, 404, "", "", "", false},
        ServedCase{"a_folder_of_the_page", "/icons/", nullptr, 404, "", "", "", false},
        ServedCase{"a_folder_without_its_slash", "/icons", nullptr, 404, "", "", "", false},
        ServedCase{"not_the_pages", "/vemtor.data", "br", 404, "", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A browser's copy is asked about each time (no-cache) and stays while its
// file does: a 304, whether the copy is named by its ETag or its time. Once
// the file changes, the same question brings the new file, as it is, since
// its forms were made of the old one.
TEST(MakeServeWebRevalidation, NotModifiedUntilTheFileChanges)
{
    const WebBuild build;
    const Server web(build.serving());
    ASSERT_NE(web.listening(), 0) << web.output();
    const std::string brotli = "Accept-Encoding: br\r\n";
    const std::string first = ask(web.listening(), "/vemtor.wasm", brotli);
    ASSERT_EQ(status(first), 200) << first;
    const std::string tag = header(first, "ETag").value_or("");
    const std::string time = header(first, "Last-Modified").value_or("");
    ASSERT_FALSE(tag.empty()) << first;
    ASSERT_FALSE(time.empty()) << first;

    for (const std::string& copy : {"If-None-Match: " + tag, "If-Modified-Since: " + time}) {
        const std::string again = ask(web.listening(), "/vemtor.wasm", brotli + copy + "\r\n");
        EXPECT_EQ(status(again), 304) << copy << "\n" << again;
        EXPECT_EQ(bodyOf(again), "") << again;
        EXPECT_EQ(header(again, "ETag"), tag) << again;
        EXPECT_EQ(header(again, "Cache-Control"), "no-cache") << again;
        EXPECT_EQ(header(again, "Vary"), "Accept-Encoding") << again;
    }
    // The gzip form is another answer, with a tag of its own.
    const std::string gzip = ask(web.listening(), "/vemtor.wasm",
                                 "Accept-Encoding: gzip\r\nIf-None-Match: " + tag + "\r\n");
    EXPECT_EQ(status(gzip), 200) << gzip;
    EXPECT_NE(header(gzip, "ETag"), tag) << gzip;

    const std::string newer = "the next build's vemtor.wasm\n";
    {
        std::ofstream(build.staged("vemtor.wasm"), std::ios::binary) << newer;
    }
    // A file changed within the second of its last answer still changes its time.
    fs::last_write_time(build.staged("vemtor.wasm"),
                        fs::last_write_time(build.staged("vemtor.wasm")) + std::chrono::seconds(2));
    for (const std::string& copy : {"If-None-Match: " + tag, "If-Modified-Since: " + time}) {
        const std::string changed = ask(web.listening(), "/vemtor.wasm", brotli + copy + "\r\n");
        EXPECT_EQ(status(changed), 200) << copy << "\n" << changed;
        EXPECT_EQ(bodyOf(changed), newer) << changed;
        EXPECT_EQ(header(changed, "Content-Encoding"), std::nullopt) << changed;
        EXPECT_NE(header(changed, "ETag"), tag) << changed;
    }
}

// HTTP/1.1: a browser's connection carries one request after another, each
// answer as long as its Content-Length says.
TEST(MakeServeWebConnection, KeptForTheNextRequest)
{
    const WebBuild build;
    const Server web(build.serving());
    ASSERT_NE(web.listening(), 0) << web.output();
    Connection connection(web.listening());
    for (const std::string file : {"vemtor.js", "vemtor.wasm"}) {
        ASSERT_TRUE(connection.send("GET /" + file +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: br\r\n\r\n"))
            << "the connection closed before the request for " << file;
        const std::string answer = connection.answer();
        ASSERT_NE(answer, "") << "no whole answer for " << file;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
        EXPECT_EQ(header(answer, "Connection"), std::nullopt) << answer;
        EXPECT_EQ(bodyOf(answer), contentOf(stageName + "/" + file + ".br")) << answer;
    }
}

} // namespace
