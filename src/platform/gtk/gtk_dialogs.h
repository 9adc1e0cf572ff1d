#pragma once
// The desktop window's own dialogs: the native open dialog (a GTK file
// chooser, modal to the window, for files or folders, one or several, with
// the page's filters), and the alerts, confirmations and prompts the page's
// script asks for.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/shell_host.h"

namespace tamber::platform {

// Shows the dialog; `done` gets the chosen path(s), or an empty selection when
// it is cancelled or destroyed unanswered. Call on the loop thread.
void open_file_dialog(GtkWindow* parent, OpenDialogOptions options,
                      std::function<void(Result<DialogSelection>)> done);

// Shows what the page's alert(), confirm() or prompt() (or a page leaving)
// asks as a GTK dialog titled `title`, modal to the window, instead of the
// web view's own sheet drawn into the page: Enter accepts, Escape or closing
// cancels. The page waits for the answer; `request` is held until then.
void show_script_dialog(GtkWindow* parent, const char* title, WebKitScriptDialog* request);

}  // namespace tamber::platform
