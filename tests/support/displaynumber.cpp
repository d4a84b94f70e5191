#include "displaynumber.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

DisplayNumberHeld::DisplayNumberHeld(const std::string& display)
    : lock("/tmp/.X" + display.substr(1) + "-lock")
{
    holding = holdLockFile() && holdAbstractName("/tmp/.X11-unix/X" + display.substr(1));
}

DisplayNumberHeld::~DisplayNumberHeld()
{
    if (lockHeld)
        unlink(lock.c_str());
    if (socketHeld >= 0)
        close(socketHeld);
}

// Written whole before it takes the lock's name, as a server writes its own:
// a server that reads a lock file shorter than a process id takes it for a
// broken one and removes it. Made in /tmp whatever TMPDIR says: the lock's
// name is a hard link to it, which must be on the same file system.
bool DisplayNumberHeld::holdLockFile()
{
    std::string whole = "/tmp/.vemtor-Xlock-XXXXXX";
    const int fd = mkstemp(whole.data());
    if (fd < 0)
        return false;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, pid, static_cast<size_t>(length)) == length;
    close(fd);
    lockHeld = written && chmod(whole.c_str(), 0444) == 0 && link(whole.c_str(), lock.c_str()) == 0;
    unlink(whole.c_str());
    return lockHeld;
}

bool DisplayNumberHeld::holdAbstractName(const std::string& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, and has no other end than
    // the length given.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    socketHeld = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return socketHeld >= 0 &&
           bind(socketHeld, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}
