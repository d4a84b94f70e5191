#include "environment.h"

#include <cstdlib>
#include <utility>

EnvironmentVariableSet::EnvironmentVariableSet(std::string variable, const std::string& value)
    : name(std::move(variable))
{
    if (const char* const old = std::getenv(name.c_str()))
        previous = old;
    setenv(name.c_str(), value.c_str(), 1);
}

EnvironmentVariableSet::~EnvironmentVariableSet()
{
    if (previous)
        setenv(name.c_str(), previous->c_str(), 1);
    else
        unsetenv(name.c_str());
}
