#pragma once

// How the tests wait for a condition or a picture: polling for what they
// need, bounded, never a fixed sleep. A wait ends as soon as its condition
// holds. Three poll in loops of their own, each bounded too: process.cpp
// for a process's end and bounded.cpp's watch, which lie below this header,
// and webdriver.py, in Python, for a browser and its driver.
#include "pixels.h"
#include "testbounds.h"

#include <functional>

// Polls until the condition holds or `seconds` have passed; true when it held.
bool eventually(const std::function<bool()>& condition, double seconds);

// Polls the condition for all of `seconds`, for a test of what must not
// happen in that time; false as soon as it fails.
bool holdsThroughout(const std::function<bool()>& condition, double seconds);

// The first picture of which the condition holds, or the last one taken when
// none did within settleSeconds; the caller judges it.
Image shotOnceItHolds(const std::function<Image()>& shot,
                      const std::function<bool(const Image&)>& holds);

// Whether the picture comes to hold still (once the program has read a 'p',
// which a busy machine delays): unchanged for half a second, in which a
// drawing program, however slow, moves the orbit. `still` is left with the
// last shot.
bool comesToHoldStill(const std::function<Image()>& shot, Image& still);

// Whether the picture comes to differ from `before` in more than `pixels`
// pixels within settleSeconds; `now` is left with the last shot.
bool changesFrom(const std::function<Image()>& shot, const Image& before, int pixels, Image& now);
