/*
 * Keeps the view on the program's own page through two WebKit signals. decide-policy lets a
 * navigation through only to a page address and turns a new-window request into a hand-off to the
 * desktop's handler; create does the same hand-off for window.open. Neither path makes a new view.
 */
#include "app/desktop/navigation.hpp"

#include "app/desktop/opener.hpp"
#include "app/desktop/scheme.hpp"

namespace tovira::desktop {
namespace {

const char* requested_uri(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

// Returning TRUE marks the decision as handled here; any other decision type returns FALSE and is
// left to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // A navigation whose address cannot be read is ignored, not used.
      const char* uri = requested_uri(decision);
      if (uri != nullptr && is_page_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      const char* uri = requested_uri(decision);
      // A failure to open has nowhere to be shown; the page is not told.
      if (uri != nullptr && is_openable_address(uri)) (void)open_address(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// window.open asks for a view directly, without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr && is_openable_address(uri)) (void)open_address(uri);
  // Returning null tells WebKit that no view was created, so nothing opens inside the program.
  return nullptr;
}

}  // namespace

void attach_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace tovira::desktop
