#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// What a make target hands the tests it runs through the environment (the
// zip it built, the Wine prefix it made), so that nothing of it stays in the
// build folder's CMake cache for a later `make test`. Without the variable
// the test program ends at once, saying which target runs it.
inline std::string fromMakeTarget(const char* variable, const char* target)
{
    const char* const value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "%s is not set: these tests run through `%s`\n", variable, target);
        std::exit(EXIT_FAILURE);
    }
    return value;
}

// The variable's value, or the fallback when it is unset or empty.
inline std::string fromMakeTargetOr(const char* variable, const std::string& fallback)
{
    const char* const value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}
