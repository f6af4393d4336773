// Where the program departs from WebKit's and GTK's defaults to be lighter
// and to start sooner. The program applies them all; `--levers=LIST` (names
// joined by commas, "all" or "none") picks some, so that the desktop
// benchmark can measure each on its own and together.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovira::desktop {

enum class Lever {
  no_compositing,      // the web process draws without GPU compositing
  cairo_renderer,      // GTK draws the window with cairo, not GL
  gtk_without_gl,      // GTK never sets up GL (needs cairo_renderer)
  no_dmabuf_renderer,  // WebKit's window side skips its DMA-BUF renderer and its GL probe (needs no_compositing)
  no_render_device,    // WebKit's window side does not ask EGL for the GPU (needs no_dmabuf_renderer)
  few_malloc_arenas,   // this process's threads share two malloc arenas
  count,
};

class Levers {
 public:
  static Levers all();
  static Levers none();
  // "all", "none" or names joined by commas; a lever's requirements come
  // with it.
  static std::expected<Levers, std::string> parse(std::string_view list);

  bool on(Lever lever) const { return (bits_ & bit(lever)) != 0; }

 private:
  static unsigned bit(Lever lever) { return 1U << static_cast<unsigned>(lever); }
  void add(Lever lever);
  unsigned bits_ = 0;
};

// The levers that work through the environment (set for this process and the
// web engine's helpers only, see platform::set_own_environment) or the C
// library. Before GTK starts, on the main thread.
void apply_environment_levers(const Levers& levers);

}  // namespace tovira::desktop
