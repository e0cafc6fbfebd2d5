#include <cctype>
#include <filesystem>

#include "shell/gtk_shell.hpp"

namespace orvane::shell {

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void apply_file_options(GtkFileChooser* chooser, const FileDialogOptions& o, bool saving) {
  gtk_file_chooser_set_select_multiple(chooser, o.multiple && !saving);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + upper(e)).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!o.default_path) return;
  std::filesystem::path p(*o.default_path);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
  } else {
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (saving && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
}

struct FileJob {
  std::function<void(std::vector<std::string>)> done;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileJob> job(static_cast<FileJob*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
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
    run_file(o, GTK_FILE_CHOOSER_ACTION_SAVE, true, [done](std::vector<std::string> paths) {
      done(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
    });
  }

  void message(const MessageDialogOptions& o, MessageButtons b, std::function<void(bool)> done) override {
    GtkMessageType type = o.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                          : o.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                          : b == MessageButtons::Ok        ? GTK_MESSAGE_INFO
                                                           : GTK_MESSAGE_QUESTION;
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
    auto* job = new std::function<void(bool)>(std::move(done));
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(bool)>> f(static_cast<std::function<void(bool)>*>(data));
                       gtk_widget_destroy(GTK_WIDGET(dlg));
                       (*f)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                     }),
                     job);
    gtk_widget_show_all(d);
  }

 private:
  void run_file(const FileDialogOptions& o, GtkFileChooserAction action, bool saving,
                std::function<void(std::vector<std::string>)> done) {
    GtkFileChooserNative* d =
        gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), *parent_, action, nullptr, nullptr);
    apply_file_options(GTK_FILE_CHOOSER(d), o, saving);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    g_signal_connect(d, "response", G_CALLBACK(on_file_response), new FileJob{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  }

  GtkWindow** parent_;
};

}  // namespace

std::shared_ptr<Dialogs> make_gtk_dialogs(GtkWindow** parent) { return std::make_shared<GtkDialogs>(parent); }

}  // namespace orvane::shell
