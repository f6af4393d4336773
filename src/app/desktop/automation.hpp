// Remote control by WebKitWebDriver, for tests only: enabled by the
// --automation switch, it hands the driver the one existing view.
#pragma once

#include <webkit/webkit.h>

namespace tovira::desktop {

// The browser name that a WebDriver session asks for.
inline constexpr const char* kAutomationName = "Tovira";

// Call before the view is made; the view must then be created controlled by
// automation, on the context's automation network session, and handed over
// with set_automation_view.
void allow_automation(WebKitWebContext* context);
void set_automation_view(WebKitWebContext* context, WebKitWebView* view);

}  // namespace tovira::desktop
