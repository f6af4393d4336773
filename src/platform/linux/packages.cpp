// How this system installs a distribution package, from the identity that
// os-release gives (ID, then each ID_LIKE in turn).
#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <memory>
#include <sstream>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeText>;

struct PackageTool {
  std::string_view distribution;
  std::string_view command;  // followed by a space and the package
};

constexpr std::array<PackageTool, 11> kPackageTools{{
    {"debian", "sudo apt install"},
    {"ubuntu", "sudo apt install"},
    {"fedora", "sudo dnf install"},
    {"rhel", "sudo dnf install"},
    {"centos", "sudo dnf install"},
    {"arch", "sudo pacman -S"},
    {"opensuse", "sudo zypper install"},
    {"suse", "sudo zypper install"},
    {"alpine", "sudo apk add"},
    {"void", "sudo xbps-install"},
    {"gentoo", "sudo emerge"},
}};

std::string os_info(const char* key) {
  OwnedText value(g_get_os_info(key));
  return value ? std::string(value.get()) : std::string();
}

}  // namespace

std::optional<std::string> package_install_command(std::string_view package) {
  std::istringstream names(fmt::format("{} {}", os_info(G_OS_INFO_KEY_ID), os_info("ID_LIKE")));
  for (std::string name; names >> name;) {
    // "opensuse-tumbleweed", "opensuse-leap": the family is the first word.
    std::string_view family = std::string_view(name).substr(0, name.find('-'));
    for (const auto& tool : kPackageTools) {
      if (tool.distribution == family) return fmt::format("{} {}", tool.command, package);
    }
  }
  return std::nullopt;
}

}  // namespace tovira::platform
