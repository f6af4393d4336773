/*
 * Builds the Tovira folder under the downloads folder in two ways: the shown one falls back to the
 * home folder and then ".", while the working one falls back straight to ".".
 */
#include "library/library.hpp"
#include "platform/platform.hpp"

namespace tovira {

std::filesystem::path display_download_dir() {
  auto base = platform::downloads_dir();
  if (!base) base = platform::home_dir();
  return base.value_or(".") / "Tovira";
}

std::filesystem::path working_download_dir() { return platform::downloads_dir().value_or(".") / "Tovira"; }

std::string get_download_dir() {
  auto dir = display_download_dir();
  std::error_code ignored;
  // A failure to create the folder is ignored, so the path is returned even when it does not
  // exist.
  std::filesystem::create_directories(dir, ignored);
  return platform::path_to_utf8(dir);
}

}  // namespace tovira
