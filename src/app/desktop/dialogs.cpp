/*
 * Serves the pick_files command. pick_files checks the `kind` and `multiple` arguments, then
 * builds a native open dialog with a filter for that kind's media types plus an all-files filter,
 * starts it in the download folder and shows it. The reply is stored on the dialog object. The
 * response handler turns the chosen files into UTF-8 local paths through chosen_paths, answers
 * once and drops the dialog's reference.
 */
#include "app/desktop/dialogs.hpp"

#include <array>
#include <string>
#include <string_view>

#include "app/args.hpp"
#include "app/desktop/glib_ptr.hpp"
#include "core/media_types.hpp"
#include "core/texts.hpp"
#include "library/library.hpp"
#include "platform/platform.hpp"

namespace tovira::desktop {
namespace {

// One row per kind the page may ask for: kind_name(kind) is matched against the `kind` argument,
// title and filter_name are shown in the dialog, and mime_type seeds the filter before the
// suffixes are added.
struct FileKind {
  MediaKind kind;
  const char* title;
  const char* filter_name;
  const char* mime_type;
};

// The filter offers every media type of the kind (core/media_types).
constexpr std::array<FileKind, 2> kKinds{{
    {MediaKind::video, texts::kPickVideoTitle, texts::kVideoFilter, "video/*"},
    {MediaKind::audio, texts::kPickAudioTitle, texts::kAudioFilter, "audio/*"},
}};

void add_filters(GtkFileChooser* chooser, const FileKind& kind) {
  g_autoptr(GtkFileFilter) media = gtk_file_filter_new();
  gtk_file_filter_set_name(media, kind.filter_name);
  gtk_file_filter_add_mime_type(media, kind.mime_type);
  // Each extension that core/media_types lists for this kind is added as a suffix, so files with a
  // known extension show even when their MIME type is not detected as video or audio.
  for (const auto& type : media_types()) {
    if (type.kind == kind.kind) gtk_file_filter_add_suffix(media, std::string(type.extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, media);
  g_autoptr(GtkFileFilter) everything = gtk_file_filter_new();
  gtk_file_filter_set_name(everything, texts::kAllFilesFilter);
  gtk_file_filter_add_pattern(everything, "*");
  gtk_file_chooser_add_filter(chooser, everything);
  // Both filters are added first and the media one is selected last, so the dialog opens on it
  // while "all files" stays one choice away.
  gtk_file_chooser_set_filter(chooser, media);
}

// Yields an empty array when the chooser gives no list, and skips files without a local path, so
// the result can be shorter than the selection.
Json chosen_paths(GtkFileChooser* chooser) {
  Json paths = Json::array();
  g_autoptr(GListModel) files = gtk_file_chooser_get_files(chooser);
  const guint count = files != nullptr ? g_list_model_get_n_items(files) : 0;
  for (guint i = 0; i < count; ++i) {
    g_autoptr(GFile) file = G_FILE(g_list_model_get_item(files, i));
    GCharPtr path(g_file_get_path(file));
    // Files without a local path (remote locations) cannot be given to ffmpeg.
    if (path) paths.push_back(platform::path_to_utf8(path.get()));
  }
  return paths;
}

}  // namespace

void pick_files(GtkWindow* parent, const Json& json, Reply reply) {
  Args args("pick_files", json);
  auto kind_name = args.string("kind");
  // An argument error settles the reply at once, and no dialog is created.
  if (!kind_name) return reply(std::unexpected(std::move(kind_name.error())));
  auto multiple = args.boolean("multiple");
  if (!multiple) return reply(std::unexpected(std::move(multiple.error())));
  const FileKind* kind = nullptr;
  // The error below names "video" and "audio" as the accepted values; any other name leaves kind
  // null.
  for (const auto& known : kKinds) {
    if (tovira::kind_name(known.kind) == *kind_name) kind = &known;
  }
  if (kind == nullptr) {
    return reply(
        fail(ErrorCode::bad_argument, "invalid args `kind` for command `pick_files`: expected \"video\" or \"audio\""));
  }

  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(kind->title, parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                             texts::kDialogOpen, texts::kDialogCancel);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), *multiple);
  add_filters(GTK_FILE_CHOOSER(dialog), *kind);
  // Where the downloads are: the files a user joins or dubs are mostly there.
  // A folder that does not exist yet leaves the dialog where it would open.
  g_autoptr(GFile) downloads = g_file_new_for_path(working_download_dir().c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), downloads, nullptr);

  // The dialog owns the reply until it answers; the reference taken at
  // creation is dropped in the response handler.
  auto* pending = new Reply(std::move(reply));
  // The Reply is freed with the dialog's data, so a reply that was never called is still deleted
  // when the last reference goes.
  g_object_set_data_full(G_OBJECT(dialog), "tovira-reply", pending,
                         [](gpointer data) { delete static_cast<Reply*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* self, int response, gpointer data) {
                     auto& answer = *static_cast<Reply*>(data);
                     Json paths =
                         response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(self)) : Json::array();
                     // The stored reply is swapped for null before it is called, so a second
                     // response cannot settle it twice; the unref that follows frees the dialog
                     // and, through its data, this Reply.
                     if (answer) std::exchange(answer, nullptr)(Outcome(std::move(paths)));
                     g_object_unref(self);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tovira::desktop
