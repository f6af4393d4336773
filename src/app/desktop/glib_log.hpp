// The desktop program's log goes through GLib's structured log (domain
// "Tovira"), where the journal or the terminal shows it with GTK's own.
#pragma once

namespace tovira::desktop {

// Installs the sink; call at start, before other threads run.
void install_glib_log();

}  // namespace tovira::desktop
