// Runs every argument decoder over decoded arguments, for every key the
// commands read, as a command would before its own work. (The command's
// name only fills in the refusal text.)
#pragma once

#include <string_view>

#include "app/args.hpp"
#include "fuzz_input.hpp"

namespace tovira::fuzz {

inline void decode_every_argument(const Json& args) {
  static constexpr std::string_view kKeys[] = {"url",        "quality", "downloadDir", "inputs",
                                               "outputPath", "mode",    "videoPath",   "audioPath",
                                               "replace",    "path",    "kind",        "multiple"};
  Args decoder("fuzz", args);
  for (auto key : kKeys) {
    const Json* value = args.is_object() && args.contains(key) ? &args[std::string(key)] : nullptr;
    auto text = decoder.string(key);
    check(text.has_value() == (value != nullptr && value->is_string()), "string decoding disagrees with the type");
    if (!text) {
      check(!text.error().text.empty(), "a refusal without a text");
      check(text.error().code == ErrorCode::bad_argument, "a refusal without its code");
    }
    auto optional = decoder.optional_string(key);
    check(optional.has_value() == (value == nullptr || value->is_null() || value->is_string()),
          "optional string decoding disagrees with the type");
    auto flag = decoder.boolean(key);
    check(flag.has_value() == (value != nullptr && value->is_boolean()), "boolean decoding disagrees with the type");
    auto list = decoder.string_array(key);
    if (list)
      check(value != nullptr && value->is_array() && list->size() == value->size(), "array decoding lost items");
  }
}

}  // namespace tovira::fuzz
