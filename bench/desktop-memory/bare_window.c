// The baseline of the desktop program: the least a GTK3 + WebKitGTK window can be that shows the
// app's start page. One window of the program's size with one web view; the built web app (dist/)
// served from disk under the program's own address (qelo://localhost, a secure scheme that may
// load modules, which the page needs to run at all); WebKit's data and cache in the folders XDG
// names, as the program keeps them. Nothing of the program's own work: no database, no migrations,
// no embedded files, no command bridge, no content policy, no printing or downloads. With
// `--never-accelerate` it draws as the program does (the one WebKit setting the program changes).
//
// The page is told it runs in the desktop window, as the program's page is: with `--desktop`, a
// bridge object that answers no command (its calls stay pending) stands where the program's is, so
// that the page takes the same road to its first screen (the server chooser) instead of a browser's
// (the set-up copy and the browser database). The difference between the two windows is then the
// program, not what the page chose to show.
//
// Usage: bare_window --dist DIR [--desktop] [--automation] [--never-accelerate]
// (`--automation`: a WebDriver session may drive the window, as the program allows under the same
// switch. `--never-accelerate`: WebKit's hardware-acceleration policy "never", the program's own
// setting; without it, WebKit's default.)
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *dist_root;
static GtkWidget *window;
static WebKitWebView *view;

static const char *content_type(const char *path) {
  static const char *const types[][2] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const char *dot = strrchr(path, '.');
  const char *slash = strrchr(path, '/');
  if (dot && (!slash || dot > slash)) {
    for (size_t i = 0; i < G_N_ELEMENTS(types); i++) {
      if (g_ascii_strcasecmp(dot, types[i][0]) == 0) return types[i][1];
    }
  }
  return "application/octet-stream";
}

static void finish_with_file(WebKitURISchemeRequest *request, const char *file, int status) {
  GFile *handle = g_file_new_for_path(file);
  GError *error = NULL;
  GFileInputStream *stream = g_file_read(handle, NULL, &error);
  GFileInfo *info = stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, NULL, &error) : NULL;
  if (!info) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    if (stream) g_object_unref(stream);
    g_object_unref(handle);
    return;
  }
  WebKitURISchemeResponse *response =
      webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), g_file_info_get_size(info));
  webkit_uri_scheme_response_set_content_type(response, content_type(file));
  webkit_uri_scheme_response_set_status(response, status, NULL);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(info);
  g_object_unref(stream);
  g_object_unref(handle);
}

// A file of dist/ by its path; a path with no extension that names no file is a route of the app
// (its start page); nothing outside dist/ is ever read.
static void on_request(WebKitURISchemeRequest *request, gpointer unused) {
  (void)unused;
  const char *path = webkit_uri_scheme_request_get_path(request);
  char *wanted = g_build_filename(dist_root, path && *path ? path : "/", NULL);
  char *file = g_canonicalize_filename(wanted, NULL);
  g_free(wanted);
  char *inside = g_strconcat(dist_root, G_DIR_SEPARATOR_S, NULL);
  gboolean contained = g_str_has_prefix(file, inside) || strcmp(file, dist_root) == 0;
  g_free(inside);
  if (contained && g_file_test(file, G_FILE_TEST_IS_DIR)) {
    char *index = g_build_filename(file, "index.html", NULL);
    g_free(file);
    file = index;
  }
  const char *base = strrchr(file, '/');
  if (contained && g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
    finish_with_file(request, file, 200);
  } else if (contained && !strchr(base ? base : file, '.')) {
    char *index = g_build_filename(dist_root, "index.html", NULL);
    finish_with_file(request, index, 200);
    g_free(index);
  } else {
    GError *error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(file);
}

static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer unused) {
  (void)session;
  (void)unused;
  return view;
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer unused) {
  (void)context;
  (void)unused;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char **argv) {
  gboolean desktop = FALSE;
  gboolean automation = FALSE;
  gboolean never_accelerate = FALSE;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--dist") == 0 && i + 1 < argc) dist_root = argv[++i];
    else if (strcmp(argv[i], "--desktop") == 0) desktop = TRUE;
    else if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
    else if (strcmp(argv[i], "--never-accelerate") == 0) never_accelerate = TRUE;
  }
  if (!dist_root) {
    g_printerr("usage: %s --dist DIR [--desktop] [--automation] [--never-accelerate]\n", argv[0]);
    return 2;
  }
  dist_root = g_canonicalize_filename(dist_root, NULL);
  gtk_init(&argc, &argv);

  char *data_dir = g_build_filename(g_get_user_data_dir(), "bare-window", NULL);
  char *cache_dir = g_build_filename(g_get_user_cache_dir(), "bare-window", NULL);
  WebKitWebsiteDataManager *data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "qelo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qelo");
  webkit_web_context_register_uri_scheme(context, "qelo", on_request, NULL, NULL);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  if (desktop) {
    WebKitUserScript *script = webkit_user_script_new(
        "Object.defineProperty(window, '__QELO__', { value: Object.freeze({ invoke: () => new Promise(() => {}) }) });",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", automation, NULL));
  if (never_accelerate) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_uri(view, "qelo://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
