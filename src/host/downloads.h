#pragma once

// Files the page offers for download (the accountant's package, CSV exports, backups): the page
// hands them over as blob addresses of its own origin, and the window host saves them where the
// user chooses.

#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;

namespace qelo::host {

// A blob address created by the application's own page ("blob:qelo://localhost/<id>").
bool is_app_blob_uri(std::string_view uri);

// Saves every download of `context`: the system's save dialog (over the window `parent()` gives
// at that moment) asks where, with the page's file name suggested; cancelling it cancels the
// download. With `ask` false (a window driven by automation, where nobody can answer a dialog)
// the file goes straight into the user's downloads folder under the suggested name.
void save_downloads(WebKitWebContext* context, GtkWindow* (*parent)(void* owner), void* owner, bool ask);

}  // namespace qelo::host
