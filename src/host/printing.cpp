#include "host/printing.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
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
//
// A frame's print (the kitchen tickets are written into a frame of their own) prints that frame
// alone. WebKit hands the host no way to print a frame but its dialog, so on the test route the
// frame sends what it holds, as it stands after its `beforeprint`, and the host prints that; the
// frame registers its window with the main page under a number, which the host names when it tells
// the end, so that `afterprint` reaches the frame that asked, as it does from the dialog.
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
  const frameDocument = () => {
    let frame = null;
    try {
      const top = window.top;
      const waiting = (top.__qeloFramePrints ??= new Map());
      // Numbers start anywhere, so that a print of a page left behind never names a frame of the next.
      top.__qeloFramePrintCount ??= Math.floor(Math.random() * 1e9);
      frame = ++top.__qeloFramePrintCount;
      waiting.set(frame, window);
    } catch {
      // A frame of another origin: its print still reaches the file, its end goes untold.
    }
    const doctype = document.doctype ? '<!doctype ' + document.doctype.name + '>' : '';
    return { rule: pageRule(), frame, html: doctype + document.documentElement.outerHTML, base: document.baseURI };
  };
  const print = () => {
    if (!toHost) {
      channel.postMessage(pageRule());
      native();
    } else if (window === window.top) {
      channel.postMessage(pageRule());
      window.dispatchEvent(new Event('beforeprint'));
    } else {
      window.dispatchEvent(new Event('beforeprint'));
      channel.postMessage(frameDocument());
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

// What a frame asked to print on the test route: its document as it stood, and the number its
// window is registered under in the main page (none for a frame of another origin).
struct FrameDocument {
  std::string html;
  std::string base;
  std::optional<long long> frame;
};

// One print into the test's PDF file, from the request until it has ended.
struct FilePrint {
  WebKitWebView* view;  // held until the print has ended, to tell the page
  std::string target;
  std::optional<PageRule> rule;
  std::optional<FrameDocument> frame;  // set when a frame asked: that is what prints
  WebKitWebView* copy = nullptr;       // the view the frame's document is laid out in for print
  bool copy_failed = false;
};

// Prints of the main page asked for on the test route and not ended yet: the page hears
// `afterprint` once the last of them has ended, so that a second print asked for meanwhile keeps
// its layout too. A frame's print is told to that frame alone.
int prints_in_flight = 0;

gboolean destroy_copy(gpointer copy) {
  gtk_widget_destroy(GTK_WIDGET(copy));
  g_object_unref(copy);
  return G_SOURCE_REMOVE;
}

void end_file_print(FilePrint* print) {
  if (print->frame) {
    if (print->frame->frame) {
      // The number is the only thing of the page's message that goes back into a script, and as
      // a number it can only be one.
      gchar* script = g_strdup_printf(
          "(() => { const prints = window.__qeloFramePrints; const frame = prints && prints.get(%lld);"
          " if (frame) { prints.delete(%lld); frame.dispatchEvent(new Event('afterprint')); } })()",
          *print->frame->frame, *print->frame->frame);
      webkit_web_view_evaluate_javascript(print->view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
      g_free(script);
    }
    // Not from within the print operation's own signal, which still holds the view.
    if (print->copy != nullptr) g_idle_add(&destroy_copy, print->copy);
  } else if (--prints_in_flight == 0) {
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

// What `source` shows now, printed into the file.
void print_view(FilePrint* print, WebKitWebView* source) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(print->target.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::fprintf(stderr, "no se pudo imprimir: %s\n", error != nullptr ? error->message : "");
    g_clear_error(&error);
    end_file_print(print);
    return;
  }
  WebKitPrintOperation* operation = webkit_print_operation_new(source);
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

gboolean on_copy_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  std::fprintf(stderr, "no se pudo imprimir: %s\n", error != nullptr ? error->message : "");
  static_cast<FilePrint*>(data)->copy_failed = true;
  return FALSE;
}

// "finished" also follows a failed load.
void on_copy_loaded(WebKitWebView* copy, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* print = static_cast<FilePrint*>(data);
  g_signal_handlers_disconnect_by_data(copy, print);
  if (print->copy_failed) {
    end_file_print(print);
  } else {
    print_view(print, copy);
  }
}

// The frame's document laid out in a view of its own, off screen, with scripts off: the copy is
// only to be printed, and nothing in it may run again (a second print call, a request).
void print_frame_copy(FilePrint* print) {
  WebKitSettings* settings = webkit_settings_new_with_settings("enable-javascript", FALSE, nullptr);
  print->copy = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                               webkit_web_view_get_context(print->view),
                                                               "settings", settings, nullptr)));
  g_object_unref(settings);
  g_signal_connect(print->copy, "load-failed", G_CALLBACK(&on_copy_failed), print);
  g_signal_connect(print->copy, "load-changed", G_CALLBACK(&on_copy_loaded), print);
  const std::string& base = print->frame->base;
  webkit_web_view_load_html(print->copy, print->frame->html.c_str(), base.empty() ? nullptr : base.c_str());
}

void start_file_print(FilePrint* print) {
  if (print->frame) {
    print_frame_copy(print);
  } else {
    print_view(print, print->view);
  }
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

// The page of `view`, or the frame's document, printed into the test's PDF file on `rule`; once
// the test lets prints go, where it holds them.
void print_to_pdf(WebKitWebView* view, const std::string& target, std::optional<PageRule> rule,
                  std::optional<FrameDocument> frame) {
  auto* print = new FilePrint{WEBKIT_WEB_VIEW(g_object_ref(view)), target, rule, std::move(frame)};
  if (!print->frame) ++prints_in_flight;
  if (prints_held()) {
    g_timeout_add(50, &start_when_released, print);
  } else {
    start_file_print(print);
  }
}

std::optional<std::string> string_member(JSCValue* object, const char* name) {
  JSCValue* member = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(member)) {
    gchar* value = jsc_value_to_string(member);
    text = value;
    g_free(value);
  }
  g_object_unref(member);
  return text;
}

// A frame's number as the page sent it: a whole number, or none.
std::optional<long long> frame_number(JSCValue* object) {
  JSCValue* member = jsc_value_object_get_property(object, "frame");
  std::optional<long long> number;
  if (jsc_value_is_number(member)) {
    double value = jsc_value_to_double(member);
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.007199254740992e15) {
      number = static_cast<long long>(value);
    }
  }
  g_object_unref(member);
  return number;
}

// The page's print call: its page rule (a text), or from a frame on the test route, the rule with
// the frame's document (an object).
void on_print_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  pending_rule.reset();
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  std::optional<PageRule> rule;
  std::optional<FrameDocument> frame;
  if (jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    rule = parse_rule(text);
    g_free(text);
  } else if (jsc_value_is_object(message)) {
    if (auto text = string_member(message, "rule")) rule = parse_rule(*text);
    if (auto html = string_member(message, "html")) {
      frame = FrameDocument{*html, string_member(message, "base").value_or(""), frame_number(message)};
    }
  }
  if (auto target = pdf_target()) {
    print_to_pdf(WEBKIT_WEB_VIEW(view), *target, rule, std::move(frame));
  } else {
    pending_rule = rule;
  }
}

// WebKit's own print (the dialog), on the paper the page asked for. The dialog prints the frame
// that called print: the page script of every frame reports its rule first.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  auto rule = pending_rule;
  pending_rule.reset();
  if (auto target = pdf_target()) {
    print_to_pdf(view, *target, rule, std::nullopt);
    return TRUE;
  }
  if (rule) apply_rule(operation, *rule);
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
