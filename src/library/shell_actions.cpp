/*
 * Both actions pass the path as given to the platform layer and return its result, including its
 * error text.
 */
#include "library/library.hpp"
#include "platform/platform.hpp"

namespace tovira {

std::expected<void, std::string> open_file(std::string_view path) { return platform::open_with_default_app(path); }

std::expected<void, std::string> reveal_in_folder(std::string_view path) {
  return platform::reveal_in_file_manager(path);
}

}  // namespace tovira
