// The choices the user keeps between runs: one JSON object in
// <config>/Tovira/preferences.json. The file is the user's, and nothing of
// it is lost: keys this program does not know and values of any type are
// kept; a file that cannot be used (not JSON, not an object, not a regular
// file, over 1 MiB) is moved aside as preferences.json.bad-<time> and that
// is reported once, never overwritten; a link the user made stays a link
// and saves go to the file it names. Saves replace the file whole.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tovira {

inline constexpr std::size_t kMaxPreferencesBytes = 1 << 20;

// Every stored choice, as stored (those of a fresh start once a file was
// moved aside); refused while the file cannot be read.
std::expected<Json, std::string> load_preferences();
// The same as compact JSON text, for the page's command: also refused, with
// the text the page shows, by its first call after a file was moved aside.
std::expected<EncodedJson, std::string> load_preferences_text();

// Stores one choice and keeps every other key. Refused when the value is
// not one its setting takes, when the file could be neither read nor moved
// aside (so that it is not overwritten), or when the file would outgrow
// kMaxPreferencesBytes.
std::expected<void, std::string> save_preference(std::string_view name, const Json& value);

}  // namespace tovira
