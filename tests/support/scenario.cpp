/*
 * Takes one run of the program from its shader files to its end through a Driver. A start waits
 * first for the window, then for ground-coloured pixels, so later keys and pictures meet a drawn
 * scene. The picture helpers take a function that shoots anew at each call, which lets them poll.
 */
#include "scenario.h"

#include "testbounds.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

int writeShaderFiles(const std::string& folder, const Launch& launch)
{
    int removed = 0;
    for (const auto& [name, text] : launch.shaderFiles) {
        const std::filesystem::path file = std::filesystem::path(folder) / name;
        // An entry without text deletes its file; an empty text still writes an empty one.
        if (text) {
            std::ofstream(file, std::ios::binary) << *text;
        } else {
            EXPECT_TRUE(std::filesystem::remove(file)) << name << " is not in " << folder;
            ++removed;
        }
    }
    return removed;
}

void ScenarioRun::show(const Launch& launch, bool scene)
{
    driver->start(launch);
    waitForShow(scene);
}

void ScenarioRun::waitForShow(bool scene)
{
    ASSERT_TRUE(driver->waitForWindow()) << driver->describe();
    if (!scene)
        return;
    ASSERT_TRUE(eventually([&] { return pixelsOf(shot(), sceneview::ground, tolerance()) > 0; },
                           startSeconds))
        << "no picture showed the ground\n"
        << driver->describe();
}

std::function<Image()> ScenarioRun::shots()
{
    // Captures this run by pointer, so the function must not outlive it.
    return [this] { return shot(); };
}

sceneview::KeyPresser ScenarioRun::presser()
{
    return [this](const std::string& keys) { driver->press(keys); };
}

Image ScenarioRun::topView()
{
    driver->press("v");
    return sceneview::ringSettledAt(shots(), sceneview::topViewHeight, tolerance());
}

void ScenarioRun::escape()
{
    driver->press("Escape");
    endsWith(0);
}

void ScenarioRun::endsWith(int code)
{
    const std::optional<int> ended = driver->waitForEnd();
    // A run that never ended returns here, before the check for leftovers.
    ASSERT_TRUE(ended.has_value()) << "the run did not end\n" << driver->describe();
    // Without exit codes, having ended at all is enough.
    if (driver->lacks(Ability::ExitCode).empty()) {
        EXPECT_EQ(*ended, code) << driver->describe();
    }
    driver->expectNothingLeft();
}

Image pictureChangedFrom(const std::function<Image()>& shot, const Image& from)
{
    Image now;
    changesFrom(shot, from, 0, now);
    return now;
}

void expectItMoves(const std::function<Image()>& shot, const char* otherwise)
{
    const Image first = shot();
    Image now;
    EXPECT_TRUE(changesFrom(shot, first, 0, now)) << otherwise;
}

void dragThenTap(Driver& driver, const std::string& keys)
{
    // 4 pixels a motion in the "-w" window.
    constexpr float stepFraction = 4.0f / windowedHeight;
    // The first key sets the direction for all: "Up Up Up" makes three motions, 12 pixels down
    // from a third of the height.
    const auto motions = static_cast<int>(words(keys).size());
    const bool down = keys.rfind("Up", 0) == 0;
    const float dy = down ? stepFraction : -stepFraction;
    driver.drag(0.5f, down ? 1.0f / 3.0f : 2.0f / 3.0f, dy, motions);
    driver.touch({{0.5f, 0.5f}});
}
