#pragma once

// Printing from the page: `window.print()`, from the page or from a frame of it, opens the
// system's print dialog (WebKit's own handling), where the user prints or saves a PDF. The
// dialog starts on the paper of the page's CSS @page size (an 80 mm ticket, an A4 invoice),
// which WebKit by itself would not follow.
//
// For tests, the environment variable QELO_PRINT_TO_PDF may name a PDF file: the page's print
// call then sends the page straight to that file on that paper, without a dialog. (A window driven
// by WebDriver ignores `window.print()` altogether, so on this route the call goes to the host.)
// The call returns at once; the page hears `afterprint` once the print has ended. A call from a
// frame prints that frame alone, as the dialog does, and that frame hears the end. With it,
// QELO_PRINT_HOLD may name a file: prints then wait until that file exists, so that a test can
// look at the page while its print is still to come.

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace qelo::host {

// The variable naming the PDF file that prints go to instead of the dialog.
inline constexpr const char* kPrintToPdfVariable = "QELO_PRINT_TO_PDF";
// The variable naming the file whose existence lets those prints go.
inline constexpr const char* kPrintHoldVariable = "QELO_PRINT_HOLD";

// Adds the page script that reports the page size with each print call; before the view exists.
void install_print_script(WebKitUserContentManager* content);

// Prints of `view` on the reported paper: through the dialog, or into the test's PDF file.
void handle_printing(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace qelo::host
