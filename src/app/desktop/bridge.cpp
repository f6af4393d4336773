#include "app/desktop/bridge.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "core/background.hpp"
#include "app/commands.hpp"
#include "app/desktop/dialogs.hpp"
#include "app/desktop/glib_ptr.hpp"
#include "app/desktop/main_loop.hpp"
#include "app/desktop/opener.hpp"
#include "app/desktop/page_scripts.hpp"
#include "app/desktop/scheme.hpp"
#include "core/json.hpp"

namespace tovira::desktop {
namespace {

// One call's way back to the page. WebKit objects may be touched on the main
// thread only, so this never leaves it.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)), message_(ref_object(message)) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply() { webkit_script_message_reply_unref(reply_); }

  // The page gets JSON text and parses it: {"ok":true,"result":…} or
  // {"ok":false,"error":"…"}.
  void send(const Outcome& outcome) {
    std::string text = outcome ? R"({"ok":true,"result":)" + to_compact(*outcome) + "}"
                               : R"({"ok":false,"error":)" + to_compact(Json(outcome.error())) + "}";
    g_autoptr(JSCValue) value = jsc_value_new_string(jsc_value_get_context(message_.get()), text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCValue> message_;  // keeps the context that replies are made in
};

// What the worker holds: the first answer goes to the page; a call whose
// every copy of its Reply is dropped unanswered still gets one.
struct ReplyToken {
  std::atomic<PageReply*> pending;

  explicit ReplyToken(PageReply* reply) : pending(reply) {}
  ReplyToken(const ReplyToken&) = delete;
  ReplyToken& operator=(const ReplyToken&) = delete;
  ~ReplyToken() { answer(std::unexpected(std::string("The command ended without an answer"))); }

  void answer(Outcome outcome) {
    PageReply* reply = pending.exchange(nullptr);
    if (reply == nullptr) return;
    run_on_main_loop([reply, outcome = std::move(outcome)] {
      std::unique_ptr<PageReply> owned(reply);
      owned->send(outcome);
    });
  }
};

Reply make_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
  auto token = std::make_shared<ReplyToken>(new PageReply(reply, message));
  return [token](Outcome outcome) { token->answer(std::move(outcome)); };
}

struct Bridge {
  GWeakRef view;
  GWeakRef window;
  AppHandle app;

  Bridge(WebKitWebView* web_view, GtkWindow* parent, AppHandle handle) : app(std::move(handle)) {
    g_weak_ref_init(&view, web_view);
    g_weak_ref_init(&window, parent);
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge() {
    g_weak_ref_clear(&view);
    g_weak_ref_clear(&window);
  }

  bool from_own_page() {
    g_autoptr(WebKitWebView) web_view = static_cast<WebKitWebView*>(g_weak_ref_get(&view));
    if (web_view == nullptr) return false;
    const char* uri = webkit_web_view_get_uri(web_view);
    return uri != nullptr && is_page_address(uri);
  }

  // Every command leaves the main thread, the quick ones too: a listing of a
  // huge folder must not freeze the window. Only the dialog, which is GTK's,
  // stays here.
  void call(std::string name, Json args, Reply reply) {
    if (name == "pick_files") {
      g_autoptr(GtkWindow) parent = static_cast<GtkWindow*>(g_weak_ref_get(&window));
      pick_files(parent, args, std::move(reply));
      return;
    }
    // Background commands make their own thread in dispatch; only the quick
    // ones need one here.
    if (const Command* command = find_command(name); command && command->kind == CommandKind::background) {
      dispatch(app, name, std::move(args), std::move(reply));
      return;
    }
    auto started = run_in_background(app, [app = app, name = std::move(name), args = std::move(args), reply] {
      if (name == "open_url") {
        reply(run_open_url(args));
      } else {
        dispatch(app, name, args, reply);
      }
    });
    if (!started) reply(std::unexpected(std::move(started.error())));
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* page_reply, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  Reply reply = make_reply(page_reply, message);
  if (!bridge.from_own_page()) {
    reply(std::unexpected(std::string("Commands are answered only for the program's own page")));
    return TRUE;
  }
  Json call;
  if (jsc_value_is_string(message)) {
    GCharPtr text(jsc_value_to_string(message));
    call = Json::parse(text.get(), nullptr, false);
  }
  if (!call.is_array() || call.size() != 2 || !call[0].is_string()) {
    reply(std::unexpected(std::string("A call must be [name, args] as JSON text")));
    return TRUE;
  }
  bridge.call(call[0].get<std::string>(), std::move(call[1]), std::move(reply));
  return TRUE;
}

}  // namespace

void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window, AppHandle app) {
  auto* bridge = new Bridge(view, window, std::move(app));
  g_object_set_data_full(G_OBJECT(manager), "tovira-bridge", bridge,
                         [](gpointer data) { delete static_cast<Bridge*>(data); });
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeChannel, nullptr);
}

}  // namespace tovira::desktop
