#pragma once

// The steps every scenario is made of, on whichever platform's driver it is
// given: start the program and wait for its scene, take pictures, press
// keys, go to the top view, and end it with its exit code and nothing left.
#include "driver.h"
#include "sceneexpectations.h"
#include "tempdir.h"

#include <functional>
#include <memory>
#include <string>

class ScenarioRun {
  public:
    ScenarioRun() = default;
    explicit ScenarioRun(std::unique_ptr<Driver> driver) : driver(std::move(driver)) {}

    // Starts the program and waits for its window, and for the scene (the
    // ground) in it unless the run shows nothing but the background.
    void show(const Launch& launch, bool scene = true);
    // The same, for a run started already: its window and its scene.
    void waitForShow(bool scene = true);

    Image shot() { return driver->picture(); }
    float tolerance() const { return driver->tolerance(); }
    std::function<Image()> shots();
    sceneview::KeyPresser presser();

    // 'v', and the top view once its ring lies where the starting height puts it.
    Image topView();

    // Escape, then the end with exit code 0 and nothing left.
    void escape();
    // The end, with this exit code where the platform has one, and nothing left.
    void endsWith(int code);

    std::unique_ptr<Driver> driver;
};

// Skips the test, with the reason, when the fixture's driver lacks the ability.
#define SKIP_UNLESS_ABLE(ability)                                                                  \
    do {                                                                                           \
        const std::string lacking = driver->lacks(ability);                                        \
        if (!lacking.empty())                                                                      \
            GTEST_SKIP() << lacking;                                                               \
    } while (false)

// A vertical drag of as many motion events as there are keys, downward for
// "Up ..." (which raises the eye) and upward for "Down ...", then a tap: the
// drag's first touch pauses, and the tap lets the frame show.
void dragThenTap(Driver& driver, const std::string& keys);

// The first picture that differs from `from` (a drawing program changes its
// picture frame by frame), or the last taken when none did in time.
Image pictureChangedFrom(const std::function<Image()>& shot, const Image& from);

// Expects the picture to change, as a drawing program's does.
void expectItMoves(const std::function<Image()>& shot, const char* otherwise);
