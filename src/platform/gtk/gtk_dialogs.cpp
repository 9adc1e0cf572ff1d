#include "platform/gtk/gtk_dialogs.h"

#include <filesystem>
#include <optional>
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

// Where a folder chooser without a given path opens: the user's music folder
// (XDG), else the home folder. GTK's own default is "Recent", where a folder
// chooser has nothing to select.
std::string start_folder() {
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  if (music != nullptr && g_file_test(music, G_FILE_TEST_IS_DIR)) return music;
  return g_get_home_dir();
}

// The folder a path in `text` names, if it is one: "~" is the home folder, a
// relative path starts at the chooser's current folder.
std::optional<std::string> folder_named(GtkFileChooser* chooser, std::string text) {
  if (text.empty()) return std::nullopt;
  if (text == "~" || text.rfind("~/", 0) == 0) text = std::string(g_get_home_dir()) + text.substr(1);
  std::string base;
  if (!g_path_is_absolute(text.c_str())) {
    gchar* current = gtk_file_chooser_get_current_folder(chooser);
    if (current == nullptr) return std::nullopt;
    base = current;
    g_free(current);
  }
  gchar* canonical = g_canonicalize_filename(text.c_str(), base.empty() ? nullptr : base.c_str());
  std::string folder = canonical;
  g_free(canonical);
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  return folder;
}

// The folder the location entry of the chooser names: what the user typed,
// else that with the completion the entry proposes (selected up to its end).
std::optional<std::string> typed_folder(GtkFileChooser* chooser, GtkEntry* entry) {
  const char* text = gtk_entry_get_text(entry);
  gint start = 0, end = 0;
  if (gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end) &&
      end == gtk_entry_get_text_length(entry)) {
    if (auto typed = folder_named(chooser, std::string(text, g_utf8_offset_to_pointer(text, start) - text)))
      return typed;
  }
  return folder_named(chooser, text);
}

struct Pending {
  bool multiple;
  std::function<void(Result<DialogSelection>)> done;
};

void answer(GtkWidget* dialog, Pending* pending, DialogSelection selection) {
  auto finish = std::move(pending->done);
  pending->done = nullptr;
  gtk_widget_destroy(dialog);
  if (finish) finish(std::move(selection));
}

// Enter in the location entry of a folder chooser chooses the typed folder.
// GTK would first take the entry's completion (a subfolder when there is one)
// or only open the folder; the key is looked at before the entry sees it.
gboolean on_folder_key(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
    return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (focus == nullptr || !GTK_IS_ENTRY(focus)) return FALSE;
  auto* pending = static_cast<Pending*>(data);
  auto folder = typed_folder(GTK_FILE_CHOOSER(dialog), GTK_ENTRY(focus));
  if (!folder) return FALSE;
  DialogSelection selection;
  if (pending->multiple) {
    selection = std::vector<std::string>{std::move(*folder)};
  } else {
    selection = std::move(*folder);
  }
  answer(dialog, pending, std::move(selection));
  return TRUE;
}

// A script dialog waiting for its answer; the page is held until it comes.
struct ScriptQuestion {
  WebKitScriptDialog* request;
  GtkWidget* entry = nullptr;  // prompts only
  bool answered = false;
};

void answer_script(ScriptQuestion* question, bool accepted) {
  if (question->answered) return;
  question->answered = true;
  switch (webkit_script_dialog_get_dialog_type(question->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(question->request, accepted ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // No text set: the page's prompt() answers null, as a cancelled one does.
      if (accepted)
        webkit_script_dialog_prompt_set_text(question->request, gtk_entry_get_text(GTK_ENTRY(question->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(question->request);
}

}  // namespace

void show_script_dialog(GtkWindow* parent, const char* title, WebKitScriptDialog* request) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(request));
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Stay", GTK_RESPONSE_CANCEL, "_Leave", GTK_RESPONSE_OK, nullptr);
  } else if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  }
  if (type != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  // Enter takes the default; Escape is the dialog's own close, a cancel.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto* question = new ScriptQuestion{webkit_script_dialog_ref(request)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    question->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(question->entry), webkit_script_dialog_prompt_get_default_text(request));
    gtk_entry_set_activates_default(GTK_ENTRY(question->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                      question->entry);
  }
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        answer_script(static_cast<ScriptQuestion*>(data), response == GTK_RESPONSE_OK);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      question,
      [](gpointer data, GClosure*) {
        auto* q = static_cast<ScriptQuestion*>(data);
        // Destroyed unanswered (the window went): the page hears a cancel.
        answer_script(q, false);
        webkit_script_dialog_unref(q->request);
        delete q;
      },
      GConnectFlags(0));
  gtk_widget_show_all(dialog);
  // The entry, prefilled and selected, or the accepting button holds the
  // focus, so Enter answers at once.
  gtk_widget_grab_focus(question->entry != nullptr
                            ? question->entry
                            : gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
}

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
  } else if (directory) {
    gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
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
        answer(GTK_WIDGET(d), p, std::move(selection));
      }),
      pending,
      [](gpointer data, GClosure*) {
        auto* p = static_cast<Pending*>(data);
        // A dialog destroyed without an answer (window closed) counts as cancelled.
        if (p->done) p->done(DialogSelection{});
        delete p;
      },
      GConnectFlags(0));
  // Freed with the response handler's data, when the dialog goes.
  if (directory) g_signal_connect(dialog, "key-press-event", G_CALLBACK(&on_folder_key), pending);
  gtk_widget_show(dialog);
}

}  // namespace tamber::platform
