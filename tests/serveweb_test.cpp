// scripts/serve-web.py (make serve-web, the web tests' server) serves its
// folder and nothing else, to this machine alone: a request that climbs out
// of the folder, raw or with its dots and slashes percent-encoded, finds
// nothing (404), and the server listens on 127.0.0.1 only. The requests go
// over a socket as they are written, since URL libraries tidy such paths
// away before they send them; the listening sockets are the server's own,
// as the kernel lists them.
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
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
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
    explicit Server(const std::string& folder) : process({{python, server, folder}})
    {
        const std::regex address("^http://127\\.0\\.0\\.1:([0-9]+)/index\\.html\n");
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

// Sends the request line as it is, HTTP/1.0, and returns the whole answer
// (the server closes the connection after it); empty when none came.
std::string ask(int port, const std::string& target)
{
    const Socket connection;
    if (connection.get() < 0)
        return {};
    const timeval bound{answerSeconds, 0};
    setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
        0)
        return {};
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(connection.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return {};
    std::string answer;
    char buffer[4096];
    for (ssize_t got = 0; answer.size() < mostAnswerBytes &&
                          (got = recv(connection.get(), buffer, sizeof(buffer), 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    return answer;
}

// The status code of an answer's first line; 0 when it has none.
int status(const std::string& answer)
{
    const std::regex line("^HTTP/1\\.[01] ([0-9]{3}) ");
    std::smatch found;
    return std::regex_search(answer, found, line) ? std::stoi(found[1]) : 0;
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

} // namespace
