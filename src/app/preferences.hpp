// The few choices the page remembers between runs (the library's sort
// order), kept as one small JSON object of texts in the per-user
// configuration folder. The page decides what each choice means.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tovira {

// Every stored choice, as an object of texts: empty when none is stored or
// the file is not such an object (a damaged file is then replaced by the
// next save).
Json load_preferences();

// Stores one choice and keeps the others. The file is replaced whole, so it
// holds either the old choices or the new ones, never half of either.
std::expected<void, std::string> save_preference(std::string_view name, std::string_view value);

}  // namespace tovira
