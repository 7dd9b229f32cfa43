#pragma once

namespace qelo {

// Desktop mode: assembles the window host (migration list, SQL bridge, command table, application
// context) and runs its event loop. The host ends the process: exit code 0 when the window is
// closed, 101 (with "error al iniciar QELO App: …" on standard error) when the database, its
// migrations or the window runtime cannot be set up. The embedded web files are linked into the
// executable only.
int run_desktop_app();

}  // namespace qelo
