#pragma once

#include "tempdir.h"

#include <string>

// A zip unpacked into an empty folder of its own, which a test may change;
// the folder goes with the object.
class UnpackedZip {
  public:
    explicit UnpackedZip(const std::string& zip);

    // Whether it unpacked; the output of the unpacking says why not.
    bool unpacked() const { return status == 0; }
    const std::string& unpackOutput() const { return output; }
    // The path of the first file of this name anywhere in it; empty when it
    // holds none.
    std::string find(const std::string& fileName) const;

  private:
    TempDir dir;
    int status = 0;
    std::string output;
};
