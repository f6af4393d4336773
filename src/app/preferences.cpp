#include "app/preferences.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/call_text.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Parsed into a map: a file of many keys costs n log n to read, where the
// insertion-ordered Json of the rest of the program would cost n².
using Document = nlohmann::json;

// The settings this program knows and what each holds; set_preference
// refuses a value its setting does not take. A name not listed here keeps
// whatever it is given (and whatever the file holds for it).
enum class SettingType { text };
struct KnownSetting {
  std::string_view name;
  SettingType type;
};
constexpr std::array kKnownSettings{
    KnownSetting{"librarySort", SettingType::text},
};

std::expected<void, std::string> check_setting(std::string_view name, const Json& value) {
  auto known = std::ranges::find(kKnownSettings, name, &KnownSetting::name);
  if (known == kKnownSettings.end()) return {};
  switch (known->type) {
    case SettingType::text:
      if (!value.is_string()) return std::unexpected(fmt::format("Cài đặt {} phải là một chuỗi văn bản.", name));
      break;
  }
  return {};
}

// Commands of the desktop program run on worker threads: two saves at once
// would otherwise each keep only their own choice. Guards all below.
std::mutex preferences_mutex;

// The file as last read or written, and what it holds: a save that finds
// the same bytes (a few hundred kilobytes at most to read and compare) need
// not parse them again.
struct Cached {
  std::string text;
  Document document;
};
std::optional<Cached> cached;

// Why the file was moved aside, until a load reports it.
std::optional<std::string> pending_notice;

std::expected<fs::path, std::string> preferences_file() {
  auto config = platform::user_config_dir();
  if (!config) return std::unexpected(std::string("no configuration folder for this user"));
  return *config / "Tovira" / "preferences.json";
}

// Where the file really is: a link the user made (into a dotfiles folder)
// is followed, link by link, so that a save replaces the file it names and
// the link stays.
fs::path link_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) break;
    fs::path next = fs::read_symlink(path, error);
    if (error) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::optional<Document> parse_document(const std::string& text) {
  if (blank(text)) return Document::object();
  if (json_nested_too_deep(text)) return std::nullopt;
  Document document = Document::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  return document;
}

// Moves the file (the link itself when it is one) to a name of its own
// beside it, for the user to look at; the next save starts a new file.
std::expected<void, std::string> set_aside(const fs::path& file, std::string_view why) {
  const std::string stamp = fmt::format(
      "{:%Y%m%d-%H%M%S}", fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
  std::string failure;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string name = file.filename().native() + ".bad-" + stamp;
    if (attempt > 1) name += fmt::format("-{}", attempt);
    const fs::path aside = file.parent_path() / name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(aside, error))) continue;
    auto moved = platform::rename_no_replace(file, aside);
    if (moved) {
      pending_notice = fmt::format("Tệp cài đặt {} {} nên đã được cất sang {}; Tovira dùng cài đặt mặc định.",
                                   platform::path_to_utf8(file), why, name);
      cached = Cached{"", Document::object()};
      return {};
    }
    failure = std::move(moved.error());
    if (!fs::exists(fs::symlink_status(aside, error))) break;
  }
  return std::unexpected(fmt::format(
      "Tệp cài đặt {} {} và không cất sang bên được ({}); các lựa chọn không được lưu để khỏi ghi đè lên nó.",
      platform::path_to_utf8(file), why, failure));
}

// Brings `cached` up to the file as it is now.
std::expected<void, std::string> examine(const fs::path& file) {
  auto read = platform::read_regular_file(file, kMaxPreferencesBytes);
  if (!read) {
    switch (read.error().failure) {
      case platform::FileReadFailure::missing:
        cached = Cached{"", Document::object()};
        return {};
      case platform::FileReadFailure::not_regular:
        return set_aside(file, "không phải là một tệp thường");
      case platform::FileReadFailure::too_large:
        return set_aside(file, "lớn hơn 1 MiB");
      case platform::FileReadFailure::failed:
        cached.reset();
        return std::unexpected(
            fmt::format("Không đọc được tệp cài đặt {}: {}", platform::path_to_utf8(file), read.error().text));
    }
  }
  if (cached && cached->text == *read) return {};
  auto document = parse_document(*read);
  if (!document) return set_aside(file, "không phải là một đối tượng JSON hợp lệ");
  cached = Cached{std::move(*read), std::move(*document)};
  return {};
}

// `report`: the page's own read, which takes the notice of a file moved
// aside; the program's other readers leave it for the page.
std::expected<const Document*, std::string> current_document(bool report) {
  auto file = preferences_file();
  if (!file) return &cached.emplace(Cached{"", Document::object()}).document;
  if (auto examined = examine(*file); !examined) return std::unexpected(std::move(examined.error()));
  if (report && pending_notice) {
    std::string notice = std::move(*pending_notice);
    pending_notice.reset();
    return std::unexpected(std::move(notice));
  }
  return &cached->document;
}

}  // namespace

std::expected<Json, std::string> load_preferences() {
  std::lock_guard lock(preferences_mutex);
  auto document = current_document(false);
  if (!document) return std::unexpected(std::move(document.error()));
  return Json(**document);
}

std::expected<EncodedJson, std::string> load_preferences_text() {
  std::lock_guard lock(preferences_mutex);
  auto document = current_document(true);
  if (!document) return std::unexpected(std::move(document.error()));
  return EncodedJson{(*document)->dump(-1, ' ', false, Document::error_handler_t::replace)};
}

std::expected<void, std::string> save_preference(std::string_view name, const Json& value) {
  if (auto checked = check_setting(name, value); !checked) return checked;
  auto file = preferences_file();
  if (!file) return std::unexpected(file.error());
  std::lock_guard lock(preferences_mutex);
  if (auto examined = examine(*file); !examined) return examined;

  // Changed in place; forgotten on any failure, so the next call reads the
  // file as it then is.
  Cached& current = *cached;
  current.document[std::string(name)] = Document(value);
  std::string text = current.document.dump(-1, ' ', false, Document::error_handler_t::replace) + "\n";
  if (text.size() > kMaxPreferencesBytes) {
    cached.reset();
    return std::unexpected(std::string("Không lưu được lựa chọn: tệp cài đặt sẽ lớn hơn 1 MiB."));
  }

  const fs::path target = link_target(*file);
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) {
    cached.reset();
    return std::unexpected(platform::os_error_text(error.value()));
  }
  // A file the user shared (a dotfiles copy readable by others) keeps its
  // permissions; a new one is the user's alone.
  fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
  if (auto existing = fs::status(target, error); !error && fs::is_regular_file(existing)) {
    mode = existing.permissions() & fs::perms::mask;
  }
  // Not flushed to disk on every save: a page may save on every change, and
  // a crash losing the latest choice loses less than a second's wait each.
  auto written = platform::write_file_atomically(target, text, mode, /*flush=*/false);
  if (!written) {
    cached.reset();
    return written;
  }
  current.text = std::move(text);
  return {};
}

}  // namespace tovira
