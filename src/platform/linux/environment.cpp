// Variables set for this process and the web engine's helpers only. The
// originals are kept so that programs started for the user see the
// environment the user gave.
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

extern char** environ;

namespace tovira::platform {
namespace {

// For each name passed to set_own_environment, holds its value before the first such call, or
// nullopt if it was unset; the mutex guards the map.
struct OwnEnvironment {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> originals;
};

// A function-local static is built on first use, so even calls made during static initialization
// find it constructed.
OwnEnvironment& own() {
  static OwnEnvironment state;
  return state;
}

}  // namespace

void set_own_environment(std::string_view name, std::string_view value) {
  auto& state = own();
  std::lock_guard lock(state.mutex);
  const std::string key(name);
  // Only the first set of a name records its original, so later sets keep the value from before
  // any change of ours.
  if (!state.originals.contains(key)) {
    const char* before = std::getenv(key.c_str());
    state.originals.emplace(key, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
  }
  setenv(key.c_str(), std::string(value).c_str(), 1);
}

std::vector<std::pair<std::string, std::optional<std::string>>> own_environment_originals() {
  auto& state = own();
  std::lock_guard lock(state.mutex);
  return {state.originals.begin(), state.originals.end()};
}

// Copies environ, leaving out every name we set ourselves, then adds back each one that had an
// original; names that were unset stay absent.
std::vector<std::string> child_environment() {
  const auto originals = own_environment_originals();
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool own_value = false;
    for (const auto& [key, _] : originals) own_value = own_value || key == name;
    if (!own_value) result.emplace_back(text);
  }
  for (const auto& [key, value] : originals) {
    if (value) result.push_back(key + "=" + *value);
  }
  return result;
}

}  // namespace tovira::platform
