#pragma once

#include <optional>
#include <string>

// Sets a variable of this process's environment while it lives, then gives
// back the value it had, or unsets it again.
class EnvironmentVariableSet {
  public:
    EnvironmentVariableSet(std::string name, const std::string& value);
    ~EnvironmentVariableSet();
    EnvironmentVariableSet(const EnvironmentVariableSet&) = delete;
    EnvironmentVariableSet& operator=(const EnvironmentVariableSet&) = delete;

  private:
    std::string name;
    std::optional<std::string> previous;
};
