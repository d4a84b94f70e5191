#pragma once

// The program as an install or a package puts it: commands run on the
// installed tree, its desktop entry read, and the program started the way
// the entry says, for the install and package tests.
#include "program.h"
#include "scenario.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// A desktop entry's groups ("Desktop Entry", "Desktop Action window") and
// their keys.
using DesktopEntry = std::map<std::string, std::map<std::string, std::string>>;
DesktopEntry readDesktopEntry(const std::string& file);

// Where an install put the program: `root` comes before every absolute path
// the entry names (empty for a prefix install, the unpacked folder for a
// package), `binDir` is the folder its Exec is found in.
struct InstalledTree {
    std::string root;
    std::string binDir;
};

// How a desktop environment starts a group of the entry: the Exec line's
// words, the program looked up on a PATH that begins with the tree's bin
// folder, in the folder the entry's Path names.
ProgramOptions menuLaunch(const DesktopEntry& entry, const std::string& group,
                          const InstalledTree& tree);

// Expects the run the driver has started to show the orbit view (sky,
// ground and the ring under the eye) in a window of this size, then Escape
// to end it with 0 and nothing left.
void expectSceneThenEscape(ScenarioRun& run, std::pair<int, int> size);

// Expects the window to show the dark blue background and nothing else,
// then Escape to end it with 0.
void expectBackgroundOnlyThenEscape(Program& program);

// Expects no process of this program file to run any more and no child of
// the test to be left.
void expectNothingLeftOf(const std::string& executable);
