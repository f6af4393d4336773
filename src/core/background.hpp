// Runs work on a thread of its own, detached, while holding an activity on
// the application handle so that front ends can wait for it to finish.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "core/app_handle.hpp"

namespace tovira {

std::expected<void, std::string> run_in_background(const AppHandle& app, std::function<void()> work);

}  // namespace tovira
