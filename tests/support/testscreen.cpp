/*
 * Fails the calling test, without ending it, when the variable reads exactly "shared"; unset or
 * another value lets it pass.
 */
#include "testscreen.h"

#include <gtest/gtest.h>

#include <cstdlib>

void expectMayShowWindowHere(const std::string& what)
{
    const char* const screen = std::getenv(testScreenVariable);
    EXPECT_FALSE(screen != nullptr && std::string(screen) == "shared")
        << what << " on the screen the tests share, by a test that does not hold it (CTest's "
        << "display lock), where it can cover the window another test is looking at";
}
