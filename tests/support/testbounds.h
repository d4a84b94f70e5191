#pragma once

// The figures the end-to-end tests share, each here once: the window the
// program opens with "-w", how near a colour of a picture must come, and how
// long a test waits for the few things it waits for. A test that needs
// another value says why beside it.

// The "-w" window, in points (pixels where a point is one pixel; the canvas's
// CSS pixels on the web).
constexpr int windowedWidth = 800;
constexpr int windowedHeight = 600;

// A probe's tolerance on a picture of 8 bits a channel (a browser's or a
// compositor's screenshot): one step of the channel, and the blending of a
// rasteriser's edge or a scaled copy that such pictures may hold besides.
constexpr float screenshotTolerance = 1.0f / 255.0f + 0.02f;

// How long a run may take to show its first picture: a start under Wine or
// in a browser (the page's load, the compile of the wasm) on a loaded machine.
constexpr double startSeconds = 20.0;
// How long a change that a test asked for (a key, a resize, a closed window)
// may take to show: a busy machine may take far longer than a frame.
constexpr double settleSeconds = 5.0;
// How long a run that should end may take to end; beyond it, it is killed
// and the test fails.
constexpr double quitSeconds = 20.0;
