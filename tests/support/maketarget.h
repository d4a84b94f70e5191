#pragma once

#include <cstdlib>
#include <string>

// What a make target hands the tests it runs through the environment (the
// zip it built, the Wine prefix it made), so that nothing of it stays in the
// build folder's CMake cache for a later `make test`. Empty when the
// variable is unset or empty: the test that needs it then fails or skips
// with fromMakeTargetMissing's reason, and the run still ends with its
// summary.
inline std::string fromMakeTarget(const char* variable)
{
    const char* const value = std::getenv(variable);
    return value != nullptr ? value : "";
}

// Why fromMakeTarget gave nothing: which target runs the tests that need it.
inline std::string fromMakeTargetMissing(const char* variable, const char* target)
{
    return std::string(variable) + " is not set: these tests run through `" + target + "`";
}

// The variable's value, or the fallback when it is unset or empty.
inline std::string fromMakeTargetOr(const char* variable, const std::string& fallback)
{
    const char* const value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}
