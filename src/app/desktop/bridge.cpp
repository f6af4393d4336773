#include "app/desktop/bridge.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "app/call_text.hpp"
#include "app/commands.hpp"
#include "app/desktop/dialogs.hpp"
#include "app/desktop/glib_ptr.hpp"
#include "app/desktop/main_loop.hpp"
#include "app/desktop/notifications.hpp"
#include "app/desktop/opener.hpp"
#include "app/desktop/page_scripts.hpp"
#include "app/desktop/scheme.hpp"
#include "core/background.hpp"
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
  // {"ok":false,"error":"…","code":"…"}.
  void send(const Outcome& outcome) {
    std::string text;
    JsonWriter json(text);
    json.begin_object();
    write_outcome(json, outcome);
    json.end_object();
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
  ~ReplyToken() { answer(fail(ErrorCode::internal_error, "The command ended without an answer")); }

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
  std::string key;

  Bridge(WebKitWebView* web_view, GtkWindow* parent, AppHandle handle, std::string bridge_key)
      : app(std::move(handle)), key(std::move(bridge_key)) {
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

  // The key's prefix is removed when it matches. Every byte is compared, so
  // the time taken tells nothing about how much of a guess was right.
  bool signed_by_page(std::string_view& text) const {
    if (key.empty() || text.size() < key.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < key.size(); ++i) differ |= static_cast<unsigned char>(text[i] ^ key[i]);
    if (differ != 0) return false;
    text.remove_prefix(key.size());
    return true;
  }

  GtkWindow* parent_window() { return static_cast<GtkWindow*>(g_weak_ref_get(&window)); }

  // Every command leaves the main thread, the quick ones too: a listing of a
  // huge folder must not freeze the window. Only the shell's commands that
  // are GTK's work (the dialog, the notification) stay here.
  void call(std::string name, Json&& args, Reply reply);

  // Runs `work` on a worker, or answers with why it could not start.
  template <typename Work>
  void off_main_thread(Work&& work, const Reply& reply) {
    auto started = run_in_background(app, std::forward<Work>(work));
    if (!started) reply(fail(ErrorCode::internal_error, std::move(started.error())));
  }
};

// The desktop shell's own commands, beside the core's table: what needs GTK
// or the desktop session. Looked up first.
struct ShellCommand {
  std::string_view name;
  void (*run)(Bridge& bridge, Json&& args, Reply reply);
};

void shell_pick_files(Bridge& bridge, Json&& args, Reply reply) {
  g_autoptr(GtkWindow) parent = bridge.parent_window();
  pick_files(parent, args, std::move(reply));
}

// Whether the window is active is GTK's to say, on this thread; sending the
// notification only queues a message on the bus.
void shell_notify(Bridge& bridge, Json&& args, Reply reply) {
  g_autoptr(GtkWindow) parent = bridge.parent_window();
  reply(run_notify(parent, args));
}

void shell_open_url(Bridge& bridge, Json&& args, Reply reply) {
  bridge.off_main_thread([args = std::move(args), reply] { reply(run_open_url(args)); }, reply);
}

constexpr std::array<ShellCommand, 3> kShellCommands{{
    {"pick_files", shell_pick_files},  // dialogs.cpp
    {"notify", shell_notify},          // notifications.cpp
    {"open_url", shell_open_url},      // opener.cpp
}};

void Bridge::call(std::string name, Json&& args, Reply reply) {
  for (const auto& shell : kShellCommands) {
    if (shell.name == name) return shell.run(*this, std::move(args), std::move(reply));
  }
  const Command* command = find_command(name);
  if (command == nullptr) return reply(std::unexpected(unknown_command_error(name)));
  // Background commands make their own thread; only the quick ones need one here.
  if (command->kind == CommandKind::background) return run_command(app, *command, std::move(args), std::move(reply));
  auto work = [app = app, command, args = std::move(args), reply]() mutable {
    run_command(app, *command, std::move(args), std::move(reply));
  };
  off_main_thread(std::move(work), reply);
}

void handle_message(Bridge& bridge, JSCValue* message, WebKitScriptMessageReply* page_reply) {
  Reply reply = make_reply(page_reply, message);
  GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  std::string_view call_text = text ? text.get() : "";
  if (!bridge.from_own_page() || !bridge.signed_by_page(call_text)) {
    reply(fail(ErrorCode::not_allowed, "Commands are answered only for the program's own page"));
    return;
  }
  auto call = parse_page_call(call_text);
  if (!call) {
    reply(fail(ErrorCode::bad_call, std::move(call.error())));
    return;
  }
  bridge.call(std::move(call->name), std::move(call->args), std::move(reply));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* page_reply, gpointer data) {
  // Nothing may be thrown into WebKit. A call whose handling threw still
  // gets its answer: the reply token answers when the last copy of the
  // reply goes unanswered.
  try {
    handle_message(*static_cast<Bridge*>(data), message, page_reply);
  } catch (...) {
  }
  return TRUE;
}

}  // namespace

std::string new_bridge_key() {
  std::random_device source;
  std::string key;
  for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", source());
  return key;
}

void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window, AppHandle app,
                   std::string bridge_key) {
  auto* bridge = new Bridge(view, window, std::move(app), std::move(bridge_key));
  g_object_set_data_full(G_OBJECT(manager), "tovira-bridge", bridge,
                         [](gpointer data) { delete static_cast<Bridge*>(data); });
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeChannel, nullptr);
}

}  // namespace tovira::desktop
