// Remote control by WebKitWebDriver, for tests only: enabled by the
// --automation switch, it hands the driver the one existing view.
#pragma once

#include <webkit/webkit.h>

namespace tovira::desktop {

// The browser name that a WebDriver session asks for.
inline constexpr const char* kAutomationName = "Tovira";

// Call before the view is made; the view must be created controlled by
// automation, on the context's automation network session.
void allow_automation(WebKitWebContext* context, WebKitWebView** view_slot);

}  // namespace tovira::desktop
