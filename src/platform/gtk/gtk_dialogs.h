#pragma once
// The native open dialog of the desktop window: a GTK file chooser, modal to
// the window, for files or folders, one or several, with the page's filters.

#include <gtk/gtk.h>

#include <functional>

#include "platform/shell_host.h"

namespace tamber::platform {

// Shows the dialog; `done` gets the chosen path(s), or an empty selection when
// it is cancelled or destroyed unanswered. Call on the loop thread.
void open_file_dialog(GtkWindow* parent, OpenDialogOptions options,
                      std::function<void(Result<DialogSelection>)> done);

}  // namespace tamber::platform
