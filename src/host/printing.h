#pragma once

// Printing from the page: `window.print()`, from the page or from a frame of it, opens the
// system's print dialog (WebKit's own handling), where the user prints or saves a PDF.
//
// For tests, the environment variable QELO_PRINT_TO_PDF may name a PDF file: the page's print
// call then sends the page straight to that file, without a dialog. (A window driven by WebDriver
// ignores `window.print()` altogether, so the call is routed to the window host instead.)

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace qelo::host {

// The variable naming the PDF file that prints go to instead of the dialog.
inline constexpr const char* kPrintToPdfVariable = "QELO_PRINT_TO_PDF";

// Installs the test route on `content` when the variable is set; call before the view exists.
void route_prints_to_pdf(WebKitUserContentManager* content);

// Connects `view` to the test route (prints of `view` go to the PDF file) when it is installed.
void handle_printing(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace qelo::host
