#pragma once

#include <string>

// Holds a display number the way X servers hold theirs, so that no server
// that starts meanwhile, whatever its suite, takes it: by the lock file,
// /tmp/.X<number>-lock, naming a live process (this test), which servers
// started with a number check; and by the socket's abstract name, bound but
// not listening, which servers that pick their own number (-displayfd) check
// instead. A program finds nothing there: the abstract socket refuses it,
// and the file socket went with the server. held() is false when either was
// taken already.
class DisplayNumberHeld {
  public:
    explicit DisplayNumberHeld(const std::string& display);
    ~DisplayNumberHeld();
    DisplayNumberHeld(const DisplayNumberHeld&) = delete;
    DisplayNumberHeld& operator=(const DisplayNumberHeld&) = delete;

    bool held() const { return holding; }

  private:
    bool holdLockFile();
    bool holdAbstractName(const std::string& name);

    std::string lock;
    bool lockHeld = false;
    int socketHeld = -1;
    bool holding = false;
};
