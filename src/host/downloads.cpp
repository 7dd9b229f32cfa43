/*
 * Routes the downloads of a WebKit context to a save dialog or to WebKit's default folder.
 * save_downloads listens on the context, and each download that starts gets its own handlers for
 * destination and failure. The dialog runs asynchronously: the destination handler returns at
 * once, and the response handler later sets the destination or cancels.
 */
#include "host/downloads.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "host/app_context.h"

namespace qelo::host {

namespace {

// The parent window is looked up for each dialog, so owner must stay valid as long as downloads
// can start.
struct DownloadWatch {
  GtkWindow* (*parent)(void* owner);
  void* owner;
  bool ask;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* download = WEBKIT_DOWNLOAD(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    // The dialog has already asked before replacing an existing file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
  // Releases the reference taken when the dialog was opened and the one held since the dialog's
  // creation.
  g_object_unref(download);
  g_object_unref(dialog);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* watch = static_cast<DownloadWatch*>(data);
  if (!watch->ask) return FALSE;  // WebKit saves it in the downloads folder
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Guardar archivo", watch->parent(watch->owner), GTK_FILE_CHOOSER_ACTION_SAVE, "_Guardar", "_Cancelar");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  // The folder can be null when the user has none configured; the dialog then picks its own
  // starting place.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(files, folder);
  }
  gtk_file_chooser_set_current_name(files, suggested != nullptr ? suggested : "");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Keeps the download alive until the response handler runs.
  g_object_ref(download);
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), download);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  // The download waits until the dialog sets its destination or cancels it.
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  // Cancelling in the dialog also arrives here as a failure, and is not worth reporting.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  const char* destination = webkit_download_get_destination(download);
  std::fprintf(stderr, "no se pudo guardar la descarga%s%s: %s\n", destination != nullptr ? " en " : "",
               destination != nullptr ? destination : "", error != nullptr ? error->message : "");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

bool is_app_blob_uri(std::string_view uri) {
  // The slash closes the origin, so a longer host name beginning the same way does not match. The
  // size test refuses an address with no id.
  std::string prefix = "blob:" + std::string(kAppOrigin) + "/";
  return uri.starts_with(prefix) && uri.size() > prefix.size();
}

void save_downloads(WebKitWebContext* context, GtkWindow* (*parent)(void* owner), void* owner, bool ask) {
  auto* watch = new DownloadWatch{parent, owner, ask};
  // The context owns the watch and frees it. Call this once per context: storing under the same
  // key again frees the earlier watch, which the first handler still uses.
  g_object_set_data_full(G_OBJECT(context), "qelo-downloads", watch,
                         [](gpointer p) { delete static_cast<DownloadWatch*>(p); });
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), watch);
}

}  // namespace qelo::host
