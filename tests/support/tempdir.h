#pragma once

#include "environment.h"

#include <string>
#include <vector>

// The folder temporary files and folders of the tests go in: TMPDIR when it
// is set, the system's otherwise. A test run given a TMPDIR of its own then
// leaves nothing elsewhere.
std::string temporaryFolder();

// A folder of its own under the temporary folder, removed with everything in
// it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    // Writes a file of exactly these bytes into the folder.
    void write(const std::string& name, const std::string& bytes) const;
    // Copies the program's own shader pair into the folder.
    void copyShaders() const;

  private:
    std::string dir;
};

// While it lives, the temporary folder is a folder of its own, removed with
// everything in it when the object goes. For the fixtures of death tests in
// GoogleTest's "threadsafe" style: each child runs the test again from its
// start, fixture and all, in this environment, and dies without running a
// destructor, so that the folders it makes would otherwise stay behind.
class OwnTemporaryFolder {
  public:
    OwnTemporaryFolder();

  private:
    TempDir folder;
    EnvironmentVariableSet pointed; // given back before the folder goes
};

// Makes a folder the working directory while it lives, then goes back to the
// one before; the shader pair is read from the working directory.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::string previous;
};

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// Every path below a folder, one a line; empty for a folder that is empty or absent.
std::string listing(const std::string& folder);

// The words of a text, split at white space: "Up Up Down" gives three.
std::vector<std::string> words(const std::string& text);
