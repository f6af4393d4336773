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
  return {};
}

void add_script(WebKitUserContentManager* manager, std::string_view name) {
  // Only the program's own page, top frame, before any of its scripts.
  static const char* const kOwnPage[] = {"tovira://app/*", nullptr};
  const std::string source = script_text(name);
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kOwnPage, nullptr);
  webkit_user_content_manager_add_script(manager, script);
}

}  // namespace

void add_page_scripts(WebKitUserContentManager* manager) {
  add_script(manager, "bridge.js");
  add_script(manager, "opener.js");
}

}  // namespace tovira::desktop
