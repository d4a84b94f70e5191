/*
 * Answers questions about processes from the files and links under /proc. Searches over the whole
 * system go through processesWhere with a test for each folder; the other helpers take pids and
 * read single files, with fieldIn and statFields picking values out of the text. The inodes from
 * socketsOf are what listeningAddresses looks up in a network table. Nothing is cached, so each
 * call sees the moment it runs, and a process may end between two reads; many helpers then give an
 * empty or zero answer.
 */
#include "procfs.h"

#include "process.h"
#include "waiting.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string proc = "/proc/";

// Every process for which the test holds, by its /proc folder.
std::vector<pid_t> processesWhere(const std::function<bool(const fs::path&)>& test)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(proc, error)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are processes; this also passes over "self", which would repeat the
        // test's own process.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (test(entry.path()))
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::string fileOf(pid_t pid, const std::string& name)
{
    return readFile(proc + std::to_string(pid) + "/" + name);
}

// The value of the line "NAME:" of a status file, without the white space
// before it; empty when there is none.
std::string fieldIn(const std::string& status, const std::string& name)
{
    std::istringstream lines(status);
    std::string line;
    // The colon belongs to the label, so a field whose name merely begins with `name` does not
    // match.
    const std::string label = name + ":";
    while (std::getline(lines, line))
        if (line.rfind(label, 0) == 0) {
            const size_t value = line.find_first_not_of(" \t", label.size());
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    return {};
}

// The fields of /proc/PID/stat after the command's name, which is in
// brackets and may hold spaces: the state is the first of them.
std::vector<std::string> statFields(pid_t pid)
{
    const std::string stat = fileOf(pid, "stat");
    // The last bracket, since the name may hold one too: "42 (a) b) S 1" leaves "S" and "1".
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    return words(stat.substr(close + 1));
}

} // namespace

std::vector<pid_t> processesRunning(const std::string& executable)
{
    std::error_code error;
    // The exe link holds a resolved path, so the name asked for has its own symlinks resolved
    // before the two are compared.
    const fs::path target = fs::canonical(executable, error);
    return processesWhere([&](const fs::path& folder) {
        std::error_code unreadable;
        const fs::path exe = fs::read_symlink(folder / "exe", unreadable);
        return !unreadable && exe == target;
    });
}

std::vector<pid_t> processesWithEnvironment(const std::string& entry)
{
    return processesWhere([&](const fs::path& folder) {
        // Entries end in a null byte and are compared whole: "A=1" does not match "A=12". The
        // kernel shows the environment the process was started with, so a later setenv in it
        // normally goes unseen.
        std::ifstream in(folder / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(in, variable, '\0'))
            if (variable == entry)
                return true;
        return false;
    });
}

std::vector<pid_t> processesLeftWithEnvironment(const std::string& entry, double seconds)
{
    // Lives outside the lambda so that the latest look is still there to return when time runs
    // out.
    std::vector<pid_t> left;
    eventually(
        [&] {
            left = processesWithEnvironment(entry);
            return left.empty();
        },
        seconds);
    return left;
}

std::string processName(pid_t pid)
{
    std::istringstream in(fileOf(pid, "comm"));
    std::string comm;
    std::getline(in, comm);
    return comm;
}

std::vector<pid_t> processesNamed(const std::vector<pid_t>& pids,
                                  const std::vector<std::string>& names)
{
    std::vector<pid_t> found;
    for (const pid_t pid : pids) {
        const std::string comm = processName(pid);
        for (const auto& name : names)
            if (comm.rfind(name, 0) == 0) {
                // A prefix is enough, and the break keeps a pid that fits two names from being
                // listed twice. Linux cuts comm to 15 characters, so a longer name never matches.
                found.push_back(pid);
                break;
            }
    }
    return found;
}

std::string statusField(pid_t pid, const std::string& name)
{
    return fieldIn(fileOf(pid, "status"), name);
}

long statusKiB(pid_t pid, const std::string& name)
{
    // "12345 kB": the number, then its unit.
    std::istringstream value(statusField(pid, name));
    // An absent field gives an empty stream, where extraction stops before it writes, so -1
    // remains. Zero is thus a real reading for a field that holds a number.
    long kib = -1;
    value >> kib;
    return kib;
}

long voluntarySwitches(pid_t pid)
{
    long sum = 0;
    std::error_code gone;
    // The status file of the process itself counts its main thread only, hence the walk over its
    // tasks. A thread that ends takes its count along, so the sum can fall between two calls.
    for (const auto& task : fs::directory_iterator(proc + std::to_string(pid) + "/task", gone)) {
        const std::string switches =
            fieldIn(readFile((task.path() / "status").string()), "voluntary_ctxt_switches");
        // A thread may end after it was listed; stol would throw on the empty text.
        if (!switches.empty())
            sum += std::stol(switches);
    }
    return sum;
}

bool loadsLibrary(pid_t pid, const std::string& part)
{
    // Searches the whole text of the mappings, so `part` may match a folder in a path as well as a
    // file name.
    return fileOf(pid, "maps").find(part) != std::string::npos;
}

std::set<std::string> socketsOf(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code gone;
    // A link such as "socket:[12345]" yields "12345"; the set keeps one entry for a socket open
    // under several descriptors.
    const std::regex socket("^socket:\\[([0-9]+)\\]$");
    for (const auto& fd : fs::directory_iterator(proc + std::to_string(pid) + "/fd", gone)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(fd.path(), unreadable).string();
        std::smatch found;
        if (std::regex_match(target, found, socket))
            inodes.insert(found[1]);
    }
    return inodes;
}

std::vector<std::string> listeningAddresses(const std::string& table,
                                            const std::set<std::string>& sockets)
{
    constexpr const char* listen = "0A";
    std::vector<std::string> addresses;
    std::istringstream lines(readFile(proc + "net/" + table));
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The two queue sizes form one word joined by a colon, as do the timer's two values, which
        // makes the inode the tenth word.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (state == listen && sockets.count(inode) != 0)
            addresses.push_back(local);
    }
    return addresses;
}

char processState(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    // A null character stands for a process whose stat gave no fields, such as one already gone.
    return fields.empty() || fields[0].empty() ? '\0' : fields[0][0];
}

long cpuTicks(pid_t pid)
{
    // utime and stime are the 12th and 13th fields after the name.
    constexpr size_t utime = 11;
    // Counted from 0 at the state, the third field of the file: its fields 14 and 15 become 11 and
    // 12. Both are in clock ticks, not seconds.
    constexpr size_t stime = 12;
    const std::vector<std::string> fields = statFields(pid);
    if (fields.size() <= stime)
        return 0;
    return std::stol(fields[utime]) + std::stol(fields[stime]);
}

std::string describeProcess(pid_t pid)
{
    std::string text;
    for (const char* field : {"State", "Threads", "SigIgn"})
        text += std::string(field) + ":\t" + statusField(pid, field) + "\n";
    text += "waiting in: " + fileOf(pid, "wchan") + "\n";
    // Bounded: a debugger that cannot attach must not hold up the test. A
    // machine without gdb gives no stacks.
    constexpr double debuggerSeconds = 30.0;
    ChildOptions debugger{
        {"gdb", "-batch", "-p", std::to_string(pid), "-ex", "thread apply all bt"}};
    debugger.discardErrors = true;
    // The status is not looked at: whatever gdb wrote before it ended or was killed is still
    // searched for stack lines.
    const RunResult stacks = runToEnd(debugger, debuggerSeconds);
    std::istringstream lines(stacks.output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("#", 0) == 0 || line.rfind("Thread", 0) == 0)
            text += line + "\n";
    return text;
}

std::string copyOfTheProgram(const TempDir& dir)
{
    // A copy has a path of its own, so processesRunning can tell its processes from those of the
    // original binary.
    const fs::path copy = fs::path(dir.path()) / fs::path(VEMTOR_BINARY).filename();
    fs::copy_file(VEMTOR_BINARY, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

std::vector<pid_t> ofThisTestRun(const std::vector<pid_t>& processes)
{
    const char* const run = std::getenv(testRunVariable);
    // Without the variable there is no mark to filter by, and the list goes back whole.
    if (run == nullptr)
        return processes;
    const std::string mark = std::string(testRunVariable) + "=" + run;
    std::vector<pid_t> ours;
    for (const pid_t pid : processes) {
        std::ifstream environ(proc + std::to_string(pid) + "/environ");
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == mark) {
                ours.push_back(pid);
                break;
            }
    }
    return ours;
}
