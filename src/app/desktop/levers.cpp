#include "app/desktop/levers.hpp"

#include <glib.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/platform.hpp"

namespace tovira::desktop {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(Lever::count)> kNames{
    "no-compositing", "cairo-renderer", "gtk-without-gl", "no-dmabuf-renderer", "no-render-device", "few-malloc-arenas",
};
static_assert(std::ranges::none_of(kNames, [](std::string_view name) { return name.empty(); }), "a lever has no name");

bool value_is(const char* name, std::string_view expected) {
  const char* value = g_getenv(name);
  return value != nullptr && std::string_view(value) == expected;
}

}  // namespace

Levers Levers::all() {
  Levers levers;
  for (std::size_t i = 0; i < kNames.size(); ++i) levers.add(static_cast<Lever>(i));
  return levers;
}

Levers Levers::none() { return Levers(); }

void Levers::add(Lever lever) {
  bits_ |= bit(lever);
  if (lever == Lever::gtk_without_gl) add(Lever::cairo_renderer);
  if (lever == Lever::no_dmabuf_renderer) add(Lever::no_compositing);
  if (lever == Lever::no_render_device) add(Lever::no_dmabuf_renderer);
}

std::expected<Levers, std::string> Levers::parse(std::string_view list) {
  if (list == "all") return all();
  Levers levers;
  if (list == "none") return levers;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    bool known = false;
    for (std::size_t i = 0; i < kNames.size() && !known; ++i) {
      if (kNames[i] != name) continue;
      levers.add(static_cast<Lever>(i));
      known = true;
    }
    if (!known) return std::unexpected("unknown lever " + std::string(name));
  }
  return levers;
}

void apply_environment_levers(const Levers& levers) {
  // Lever few-malloc-arenas: every job's thread would otherwise keep an arena of freed memory (+26 MiB per 900 jobs).
  if (levers.on(Lever::few_malloc_arenas)) mallopt(M_ARENA_MAX, 2);
  // Lever cairo-renderer: GTK draws the window without a GL context of its own (a renderer the user chose wins).
  if (levers.on(Lever::cairo_renderer) && g_getenv("GSK_RENDERER") == nullptr) {
    platform::set_own_environment("GSK_RENDERER", "cairo");
  }
  const bool cairo = value_is("GSK_RENDERER", "cairo");
  // Lever gtk-without-gl: with cairo drawing, GTK need not load Mesa and LLVM and set up GL at start.
  if (levers.on(Lever::gtk_without_gl) && cairo) {
    const char* debug = g_getenv("GDK_DEBUG");
    std::string flags = debug != nullptr && *debug != '\0' ? std::string(debug) + ",gl-disable" : "gl-disable";
    platform::set_own_environment("GDK_DEBUG", flags);
  }
  // Lever no-dmabuf-renderer: without compositing the page comes in shared memory; skip WebKit's DMA-BUF GL probe.
  if (levers.on(Lever::no_dmabuf_renderer) && levers.on(Lever::no_compositing)) {
    platform::set_own_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  }
  // Lever no-render-device: a named device that is not there spares WebKit asking EGL here for the GPU (no Mesa).
  if (levers.on(Lever::no_render_device) && levers.on(Lever::no_dmabuf_renderer) && levers.on(Lever::no_compositing) &&
      g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE") == nullptr) {
    platform::set_own_environment("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null/no-render-device");
  }
}

}  // namespace tovira::desktop
