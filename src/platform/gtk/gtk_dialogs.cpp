#include "platform/gtk/gtk_dialogs.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamber::platform {
namespace {

// Case-insensitive glob for one extension: "jpg" -> "*.[jJ][pP][gG]".
std::string extension_pattern(std::string_view ext) {
  std::string out = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void open_file_dialog(GtkWindow* parent, OpenDialogOptions options,
                      std::function<void(Result<DialogSelection>)> done) {
  const bool directory = options.directory;
  const char* title =
      options.title ? options.title->c_str() : (directory ? "Choose a folder" : "Open");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, parent,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, directory ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  if (options.default_path && !options.default_path->empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(*options.default_path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
    }
  }
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
      } else {
        gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }

  struct Pending {
    bool multiple;
    std::function<void(Result<DialogSelection>)> done;
  };
  auto* pending = new Pending{options.multiple, std::move(done)};
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        DialogSelection selection;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          std::vector<std::string> paths;
          for (GSList* it = files; it != nullptr; it = it->next) {
            paths.emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
          }
          g_slist_free(files);
          if (p->multiple) {
            selection = std::move(paths);
          } else if (!paths.empty()) {
            selection = std::move(paths.front());
          }
        }
        auto finish = std::move(p->done);
        p->done = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (finish) finish(std::move(selection));
      }),
      pending,
      [](gpointer data, GClosure*) {
        auto* p = static_cast<Pending*>(data);
        // A dialog destroyed without an answer (window closed) counts as cancelled.
        if (p->done) p->done(DialogSelection{});
        delete p;
      },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace tamber::platform
