/*
 * Injects the bridge and link-opener scripts into the page: each script's embedded text is found
 * by name, the bridge key replaces its key mark, and the script is added to the content manager in
 * the order bridge, then opener.
 */
#include "app/desktop/page_scripts.hpp"

#include <string>
#include <string_view>

#include "app/desktop/embedded_file.hpp"

namespace tovira::desktop {
namespace {

std::string script_text(std::string_view name) {
  for (const auto& file : embedded_page_scripts()) {
    if (file.key == name) return std::string(reinterpret_cast<const char*>(file.data.data()), file.data.size());
  }
  // An unknown name yields empty text, which is still added as an empty script.
  return {};
}

void add_script(WebKitUserContentManager* manager, std::string_view name, std::string_view bridge_key = {}) {
  // Only the program's own page, top frame, before any of its scripts.
  static const char* const kOwnPage[] = {"tovira://app/*", nullptr};
  std::string source = script_text(name);
  constexpr std::string_view kKeyMark = "@BRIDGE_KEY@";
  // Only the first occurrence of the mark is replaced.
  if (auto at = source.find(kKeyMark); at != std::string::npos) source.replace(at, kKeyMark.size(), bridge_key);
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kOwnPage, nullptr);
  webkit_user_content_manager_add_script(manager, script);
}

}  // namespace

void add_page_scripts(WebKitUserContentManager* manager, std::string_view bridge_key) {
  add_script(manager, "bridge.js", bridge_key);
  add_script(manager, "opener.js");
}

}  // namespace tovira::desktop
