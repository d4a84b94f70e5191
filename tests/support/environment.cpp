/*
 * Changes one environment variable for an object's lifetime, through two helpers that hide each
 * platform's own calls.
 */
#include "environment.h"

#include <cstdlib>
#include <utility>

namespace {

#ifdef _WIN32
// Windows has no setenv; an empty value unsets.
void setVariable(const std::string& name, const std::string& value)
{
    _putenv_s(name.c_str(), value.c_str());
}
void unsetVariable(const std::string& name)
{
    _putenv_s(name.c_str(), "");
}
#else
void setVariable(const std::string& name, const std::string& value)
{
    setenv(name.c_str(), value.c_str(), 1);
}
void unsetVariable(const std::string& name)
{
    unsetenv(name.c_str());
}
#endif

} // namespace

EnvironmentVariableSet::EnvironmentVariableSet(std::string variable, const std::string& value)
    : name(std::move(variable))
{
    // Copied before the variable is set, since setting it may invalidate the pointer.
    if (const char* const old = std::getenv(name.c_str()))
        previous = old;
    setVariable(name, value);
}

EnvironmentVariableSet::~EnvironmentVariableSet()
{
    // Objects for the same variable must end in reverse order of their making, or a newer one
    // restores last.
    if (previous)
        setVariable(name, *previous);
    else
        unsetVariable(name);
}
