#include "host/printing.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/env.h"

namespace qelo::host {

namespace {

constexpr const char* kPrintHandler = "qeloPrint";

// In every frame, before the page's scripts: the print call goes to the window host.
constexpr const char* kPrintScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.qeloPrint;
  if (!channel) return;
  window.print = () => {
    window.dispatchEvent(new Event('beforeprint'));
    channel.postMessage(null);
  };
})();)JS";

std::optional<std::string> pdf_target() {
  auto target = env_text(kPrintToPdfVariable);
  if (!target || target->empty()) return std::nullopt;
  return target;
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  std::fprintf(stderr, "no se pudo imprimir: %s\n", error != nullptr ? error->message : "");
}

// The page of `view` as it stands, printed into the test's PDF file.
void print_to_pdf(WebKitWebView* view, const std::string& target) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::fprintf(stderr, "no se pudo imprimir: %s\n", error != nullptr ? error->message : "");
    g_clear_error(&error);
    return;
  }
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_signal_connect(operation, "failed", G_CALLBACK(&on_failed), nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(&g_object_unref), nullptr);
  webkit_print_operation_print(operation);
}

void on_print_message(WebKitUserContentManager*, JSCValue*, gpointer view) {
  if (auto target = pdf_target()) print_to_pdf(WEBKIT_WEB_VIEW(view), *target);
}

// A print that still reaches WebKit's own handling (a window not driven by WebDriver).
gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
  auto target = pdf_target();
  if (!target) return FALSE;
  print_to_pdf(view, *target);
  return TRUE;
}

}  // namespace

void route_prints_to_pdf(WebKitUserContentManager* content) {
  if (!pdf_target()) return;
  if (!webkit_user_content_manager_register_script_message_handler(content, kPrintHandler)) return;
  WebKitUserScript* script = webkit_user_script_new(kPrintScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void handle_printing(WebKitWebView* view, WebKitUserContentManager* content) {
  g_signal_connect(view, "print", G_CALLBACK(&on_print), nullptr);
  if (pdf_target()) {
    g_signal_connect(content, "script-message-received::qeloPrint", G_CALLBACK(&on_print_message), view);
  }
}

}  // namespace qelo::host
