#pragma once

#include "program.h"

#include <string>

// Counts the frames a run of the real program presents, from outside: the swap
// counter library (swapcount.cpp) is preloaded into it and writes the count to
// a file after every buffer swap. Presenting an unchanged picture again changes
// no pixel, so only a count shows it.
class FrameCounter {
  public:
    // The count goes to a file in this folder.
    explicit FrameCounter(const TempDir& dir);

    // Adds to the program's environment what loads the counter, keeping
    // whatever is preloaded already (the sanitizer build preloads its own).
    void addTo(ProgramOptions& options) const;
    // The frames presented so far; -1 before the program presented one.
    long frames() const;
    // Waits until no frame has been presented for `quiet` seconds; false when
    // frames still came `seconds` after the call.
    bool waitUntilStill(double quiet, double seconds) const;
    // Waits until `more` frames beyond those presented so far have been
    // presented: the program has gone round its loop, reading the events
    // sent before, that many times. False when they did not come in time.
    bool waitForMore(long more, double seconds) const;

  private:
    std::string file;
};
