/*
 * Shows native file choosers and message boxes through GTK 3 and hands the user's response to the
 * caller's callback. Opening a dialog returns at once; the answer comes later on the main loop,
 * from the dialog's "response" signal. Both kinds of file choice share run_file, and a save is a
 * pick narrowed to its first path. The callback crosses GTK's C signal as a heap object that the
 * response handler takes back and frees. A folder chooser drawn by GTK itself also gets a key
 * handler, which has to be attached after the dialog is shown.
 */
#include <cctype>
#include <filesystem>

#include "shell/gtk_shell.hpp"

namespace orvane::shell {

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs before the chooser is shown. Multiple selection is dropped for a save, since GTK does not
// allow it with the save action.
void apply_file_options(GtkFileChooser* chooser, const FileDialogOptions& o, bool saving) {
  gtk_file_chooser_set_select_multiple(chooser, o.multiple && !saving);
  // The answer is read back as file names, which exist for local files only.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) {
      // Patterns match by case, so the extension "md" is added as both "*.md" and "*.MD".
      gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + upper(e)).c_str());
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!o.default_path) {
    // Without a folder to start in, the dialog opens on its recent files, where
    // a path typed into its location field is taken by neither Enter nor the
    // accept button, which stays greyed.
    if (!saving) gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    return;
  }
  // A default path that is a folder is opened. Otherwise its parent is opened if it exists, and a
  // save also proposes the last part as the name: "/data/notes/take.wav" opens "/data/notes" with
  // "take.wav" filled in.
  std::filesystem::path p(*o.default_path);
  std::error_code ec;
  // The error_code form reports a path that cannot be examined as no folder instead of throwing.
  if (std::filesystem::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
  } else {
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (saving && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
}

// The folder the location field names, without the part its completion has
// added and selected; empty when it names no folder.
std::string typed_folder(GtkFileChooser* chooser, GtkEntry* entry) {
  // A selection that reaches the end of the text is taken as the completion's. With "/home/do"
  // typed and "cuments/" added and selected, start is 8 and the text is cut back to "/home/do".
  std::string text = gtk_entry_get_text(entry);
  gint start = 0, end = 0;
  if (gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end) &&
      end == gtk_entry_get_text_length(entry)) {
    // A position counts characters; the text is UTF-8.
    text.resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), start) - text.c_str()));
  }
  if (text.empty()) return "";
  std::filesystem::path p;
  if (text == "~" || text.rfind("~/", 0) == 0) {
    // Skips "~/" before joining; a lone "~" has one character to skip and leaves the home folder
    // itself.
    p = std::filesystem::path(g_get_home_dir()) / text.substr(text.size() > 1 ? 2 : 1);
  } else if (text.front() == '/') {
    p = text;
  } else {
    // A relative text counts from the folder the dialog shows; with no such folder it cannot be
    // resolved.
    gchar* here = gtk_file_chooser_get_current_folder(chooser);
    if (!here) return "";
    p = std::filesystem::path(here) / text;
    g_free(here);
  }
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) ? p.string() : "";
}

// Enter in the location field of a folder dialog chooses the folder typed
// there, as the accept button does. The dialog's own Enter first takes its
// completion and walks into the folder, leaving the choice undone (or, when
// the folder holds one subfolder, choosing that one instead).
gboolean on_folder_dialog_key(GtkWidget* dialog, GdkEventKey* ev, gpointer) {
  // Returning FALSE leaves the key to the dialog's own handling; TRUE ends it here.
  if (ev->keyval != GDK_KEY_Return && ev->keyval != GDK_KEY_KP_Enter && ev->keyval != GDK_KEY_ISO_Enter) return FALSE;
  if (ev->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK)) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  // This entry class is private to GTK and has no public type check, so it is recognised by its
  // type name.
  if (!focus || !GTK_IS_ENTRY(focus) || std::string(G_OBJECT_TYPE_NAME(focus)) != "GtkFileChooserEntry") return FALSE;
  if (typed_folder(GTK_FILE_CHOOSER(dialog), GTK_ENTRY(focus)).empty()) return FALSE;
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // A greyed accept button means the dialog would not take the choice, so the key is left to it.
  if (!accept || !gtk_widget_is_sensitive(accept)) return FALSE;
  gtk_button_clicked(GTK_BUTTON(accept));
  return TRUE;
}

// The dialog a native chooser shows where no portal draws one.
void take_typed_folders(GtkFileChooserNative* native) {
  // The list is ours to free, but the windows in it are not.
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
    // The mark keeps a dialog from getting the handler twice, which matters if the same one is
    // found again.
    if (g_object_get_data(G_OBJECT(t->data), "orvane-typed-folders")) continue;
    if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(t->data)) != gtk_file_chooser_get_action(GTK_FILE_CHOOSER(native)))
      continue;
    g_object_set_data(G_OBJECT(t->data), "orvane-typed-folders", GINT_TO_POINTER(1));
    g_signal_connect(t->data, "key-press-event", G_CALLBACK(on_folder_dialog_key), nullptr);
  }
  g_list_free(tops);
}

// Carries the callback through the signal's data pointer. run_file allocates it and
// on_file_response frees it.
struct FileJob {
  std::function<void(std::vector<std::string>)> done;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileJob> job(static_cast<FileJob*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Both the list and its strings belong to the caller, so each name is copied and then freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  // Drops the reference made with the chooser, after the names are read and before the callback
  // runs. Any response but accept leaves the list empty, which means cancelled.
  g_object_unref(dialog);
  job->done(std::move(paths));
}

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindow** parent) : parent_(parent) {}

  void pick(const FileDialogOptions& o, std::function<void(std::vector<std::string>)> done) override {
    auto action = o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    run_file(o, action, false, std::move(done));
  }

  void save(const FileDialogOptions& o, std::function<void(std::optional<std::string>)> done) override {
    // An empty list becomes nullopt; otherwise the first path is the answer.
    run_file(o, GTK_FILE_CHOOSER_ACTION_SAVE, true, [done](std::vector<std::string> paths) {
      done(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
    });
  }

  void message(const MessageDialogOptions& o, MessageButtons b, std::function<void(bool)> done) override {
    // Error and warning win over the question icon. An Info message with yes and no buttons is
    // shown as a question, a Warning with the same buttons as a warning.
    GtkMessageType type = o.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                          : o.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                          : b == MessageButtons::Ok        ? GTK_MESSAGE_INFO
                                                           : GTK_MESSAGE_QUESTION;
    // The message goes in as an argument of "%s", so percent signs in it are not read as a format.
    GtkWidget* d = gtk_message_dialog_new(*parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                          GTK_BUTTONS_NONE, "%s", o.message.c_str());
    if (!o.title.empty()) gtk_window_set_title(GTK_WINDOW(d), o.title.c_str());
    auto label = [](const std::optional<std::string>& given, const char* standard) {
      return given ? given->c_str() : standard;
    };
    if (b == MessageButtons::YesNo) {
      gtk_dialog_add_button(GTK_DIALOG(d), label(o.cancel_label, "_No"), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(d), label(o.ok_label, "_Yes"), GTK_RESPONSE_YES);
    } else if (b == MessageButtons::OkCancel) {
      gtk_dialog_add_button(GTK_DIALOG(d), label(o.cancel_label, "_Cancel"), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(d), label(o.ok_label, "_OK"), GTK_RESPONSE_OK);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(d), label(o.ok_label, "_OK"), GTK_RESPONSE_OK);
    }
    // Outlives this call, since the response comes after message has returned; the handler below
    // deletes it.
    auto* job = new std::function<void(bool)>(std::move(done));
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(bool)>> f(static_cast<std::function<void(bool)>*>(data));
                       // The box goes away before the callback runs. Closing it without a button
                       // gives another response code and so answers false.
                       gtk_widget_destroy(GTK_WIDGET(dlg));
                       (*f)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                     }),
                     job);
    gtk_widget_show_all(d);
  }

 private:
  void run_file(const FileDialogOptions& o, GtkFileChooserAction action, bool saving,
                std::function<void(std::vector<std::string>)> done) {
    const bool folder = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    // Null labels leave GTK its standard ones; only the folder chooser gets its own accept label.
    GtkFileChooserNative* d = gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), *parent_, action,
                                                          folder ? "_Select" : nullptr, nullptr);
    apply_file_options(GTK_FILE_CHOOSER(d), o, saving);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    g_signal_connect(d, "response", G_CALLBACK(on_file_response), new FileJob{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
    // take_typed_folders looks among visible windows, so it can find the dialog only once it is
    // shown.
    if (folder) take_typed_folders(d);
  }

  // The address of the window pointer, read anew for each dialog, because this object is made
  // before the window exists. The variable pointed to must outlive it.
  GtkWindow** parent_;
};

}  // namespace

std::shared_ptr<Dialogs> make_gtk_dialogs(GtkWindow** parent) { return std::make_shared<GtkDialogs>(parent); }

}  // namespace orvane::shell
