#pragma once

namespace qelo {

// Desktop mode: builds the window host and runs its event loop; the host ends the process.
// Returns an exit code only when the host cannot take over.
int run_desktop_app();

}  // namespace qelo
