#include "lib/desktop_app.h"

#include <cstdio>

namespace qelo {

int run_desktop_app() {
  std::fputs("error al iniciar QELO App: el modo de escritorio todavía no está disponible en esta versión\n",
             stderr);
  return 1;
}

}  // namespace qelo
