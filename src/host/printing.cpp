#include "host/printing.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/env.h"

namespace qelo::host {

namespace {

constexpr const char* kPrintHandler = "qeloPrint";

// In every frame, before the page's scripts. WebKit lays printed pages out on the paper of the
// print settings, not on the CSS page size, so the print call first tells the window host the
// size and margin of the page's last @page rule with a size ("80mm auto|2mm"). Then
// WebKit's own print runs (the dialog opens on that paper; the call returns once the pages are
// drawn, and WebKit itself dispatches `afterprint`), or, on the test route, the host prints the
// page itself. There the call returns before the host has even begun: the host dispatches
// `afterprint` once its print has ended, and the print function says so (`endsWithAfterprint`),
// so that a page holding a print layout keeps it until then instead of guessing how long it takes.
constexpr const char* kPrintScriptTemplate = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.qeloPrint;
  if (!channel) return;
  const toHost = %s;
  const native = window.print.bind(window);
  // WebKit's style objects drop the size of an @page rule, so the rules are read from the text
  // of the page's style elements; the last one with a size wins.
  const pageRule = () => {
    let found = '';
    for (const style of document.querySelectorAll('style')) {
      for (const block of (style.textContent || '').matchAll(/@page\s*\{([^}]*)\}/g)) {
        const size = /(?:^|[;\s])size\s*:\s*([^;}]+)/.exec(block[1]);
        const margin = /(?:^|[;\s])margin\s*:\s*([^;}]+)/.exec(block[1]);
        if (size) found = size[1].trim() + '|' + (margin ? margin[1].trim() : '');
      }
    }
    return found;
  };
  const print = () => {
    channel.postMessage(pageRule());
    if (toHost) {
      window.dispatchEvent(new Event('beforeprint'));
    } else {
      native();
    }
  };
  if (toHost) print.endsWithAfterprint = true;
  window.print = print;
})();)JS";

struct PageRule {
  double width_mm = 0;
  double height_mm = 0;
  std::optional<double> margin_mm;
};

// The page rule of the page's last print call, applied to the next print of the view.
std::optional<PageRule> pending_rule;

std::optional<std::string> pdf_target() {
  auto target = env_text(kPrintToPdfVariable);
  if (!target || target->empty()) return std::nullopt;
  return target;
}

std::optional<double> length_mm(const std::string& token) {
  char* end = nullptr;
  double value = std::strtod(token.c_str(), &end);
  if (end == token.c_str()) return std::nullopt;
  std::string unit(end);
  if (unit == "mm") return value;
  if (unit == "cm") return value * 10;
  if (unit == "in") return value * 25.4;
  if (unit == "pt") return value * 25.4 / 72;
  if (unit == "px") return value * 25.4 / 96;
  return std::nullopt;
}

// "80mm auto", "210mm 297mm", "A4", "letter" (orientation words ignored); the rest is unknown.
std::optional<PageRule> parse_rule(const std::string& text) {
  auto bar = text.find('|');
  std::istringstream words(text.substr(0, bar));
  std::vector<std::string> tokens;
  for (std::string word; words >> word;) {
    if (word != "portrait" && word != "landscape") tokens.push_back(word);
  }
  PageRule rule;
  if (tokens.size() == 1 && (tokens[0] == "A4" || tokens[0] == "a4")) {
    rule.width_mm = 210;
    rule.height_mm = 297;
  } else if (tokens.size() == 1 && tokens[0] == "letter") {
    rule.width_mm = 215.9;
    rule.height_mm = 279.4;
  } else if (!tokens.empty() && tokens.size() <= 2) {
    auto width = length_mm(tokens[0]);
    if (!width) return std::nullopt;
    rule.width_mm = *width;
    if (tokens.size() == 1) {
      rule.height_mm = *width;
    } else if (tokens[1] == "auto") {
      // A roll of paper: the page is as long as an A4 sheet and the content runs over pages.
      rule.height_mm = 297;
    } else if (auto height = length_mm(tokens[1])) {
      rule.height_mm = *height;
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (bar != std::string::npos) rule.margin_mm = length_mm(text.substr(bar + 1));
  return rule;
}

void apply_rule(WebKitPrintOperation* operation, const PageRule& rule) {
  GtkPaperSize* paper =
      gtk_paper_size_new_custom("qelo-pagina", "Página", rule.width_mm, rule.height_mm, GTK_UNIT_MM);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  if (rule.margin_mm) {
    gtk_page_setup_set_top_margin(setup, *rule.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, *rule.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, *rule.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, *rule.margin_mm, GTK_UNIT_MM);
  }
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(setup);
  gtk_paper_size_free(paper);
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  std::fprintf(stderr, "no se pudo imprimir: %s\n", error != nullptr ? error->message : "");
}

// One print of the page into the test's PDF file, from the request until it has ended.
struct FilePrint {
  WebKitWebView* view;  // held until the print has ended, to tell the page
  std::string target;
  std::optional<PageRule> rule;
};

// Prints asked for on the test route and not ended yet: the page hears `afterprint` once the
// last of them has ended, so that a second print asked for meanwhile keeps its layout too.
int prints_in_flight = 0;

void end_file_print(FilePrint* print) {
  if (--prints_in_flight == 0) {
    webkit_web_view_evaluate_javascript(print->view, "window.dispatchEvent(new Event('afterprint'))", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  g_object_unref(print->view);
  delete print;
}

// "finished" comes after "failed" too, so an ended print is told once, whatever its outcome.
void on_finished(WebKitPrintOperation* operation, gpointer data) {
  end_file_print(static_cast<FilePrint*>(data));
  g_object_unref(operation);
}

// The page as it stands now, printed into the file.
void start_file_print(FilePrint* print) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(print->target.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::fprintf(stderr, "no se pudo imprimir: %s\n", error != nullptr ? error->message : "");
    g_clear_error(&error);
    end_file_print(print);
    return;
  }
  WebKitPrintOperation* operation = webkit_print_operation_new(print->view);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  if (print->rule) apply_rule(operation, *print->rule);
  g_signal_connect(operation, "failed", G_CALLBACK(&on_failed), nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(&on_finished), print);
  webkit_print_operation_print(operation);
}

// Whether the test holds prints: its file is named and does not exist yet.
bool prints_held() {
  auto hold = env_text(kPrintHoldVariable);
  return hold && !hold->empty() && !g_file_test(hold->c_str(), G_FILE_TEST_EXISTS);
}

gboolean start_when_released(gpointer data) {
  if (prints_held()) return G_SOURCE_CONTINUE;
  start_file_print(static_cast<FilePrint*>(data));
  return G_SOURCE_REMOVE;
}

// The page of `view`, printed into the test's PDF file on the pending page rule; once the test
// lets prints go, where it holds them.
void print_to_pdf(WebKitWebView* view, const std::string& target) {
  auto* print = new FilePrint{WEBKIT_WEB_VIEW(g_object_ref(view)), target, pending_rule};
  pending_rule.reset();
  ++prints_in_flight;
  if (prints_held()) {
    g_timeout_add(50, &start_when_released, print);
  } else {
    start_file_print(print);
  }
}

void on_print_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  pending_rule.reset();
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    pending_rule = parse_rule(text);
    g_free(text);
  }
  if (auto target = pdf_target()) print_to_pdf(WEBKIT_WEB_VIEW(view), *target);
}

// WebKit's own print (the dialog), on the paper the page asked for.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  if (auto target = pdf_target()) {
    print_to_pdf(view, *target);
    return TRUE;
  }
  if (pending_rule) apply_rule(operation, *pending_rule);
  pending_rule.reset();
  return FALSE;
}

}  // namespace

void install_print_script(WebKitUserContentManager* content) {
  if (!webkit_user_content_manager_register_script_message_handler(content, kPrintHandler)) return;
  const bool to_host = pdf_target().has_value();
  gchar* source = g_strdup_printf(kPrintScriptTemplate, to_host ? "true" : "false");
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  g_free(source);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void handle_printing(WebKitWebView* view, WebKitUserContentManager* content) {
  g_signal_connect(view, "print", G_CALLBACK(&on_print), nullptr);
  g_signal_connect(content, "script-message-received::qeloPrint", G_CALLBACK(&on_print_message), view);
}

}  // namespace qelo::host
