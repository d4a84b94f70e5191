#pragma once

#include <string>

// Where a test may show windows, as CTest tells it in this variable: "held"
// for a test that holds the screen the tests share (the display lock),
// "shared" for one that runs beside those, and "own" while it has an X server
// of its own. Unset when a test runs outside CTest.
constexpr const char* testScreenVariable = "VEMTOR_TEST_SCREEN";

// A window shown on the shared screen by a test that does not hold it covers
// the window another test is looking at, which then sees the wrong pixels:
// this fails such a test at once, whatever the timing.
void expectMayShowWindowHere(const std::string& what);
