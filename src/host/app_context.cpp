/*
 * Assembles the application context from the header's defaults, the preload list, the embedded
 * files and an icon computed pixel by pixel. The context only points to the file table, so the
 * table must outlive it.
 */
#include "host/app_context.h"

#include <algorithm>
#include <cmath>

namespace qelo::host {

namespace {

// The product icon drawn at 32 × 32: a green rounded-square tile carrying a white outlined card
// with three lines of text.
WindowIcon draw_icon() {
  WindowIcon icon{};
  constexpr int kSize = 32;
  constexpr double kRadius = 7.0;
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Rows are contiguous with four bytes per pixel: x = 1, y = 1 starts at byte 132.
    auto* p = &icon[static_cast<std::size_t>((y * kSize + x) * 4)];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Distance outside the rounded corners decides the tile's coverage.
      double cx = std::clamp(x + 0.5, kRadius, kSize - kRadius);
      double cy = std::clamp(y + 0.5, kRadius, kSize - kRadius);
      // Pixel (1, 2) lies 7.106 from its corner centre, so outside is 0.106, coverage 0.394 and
      // alpha 100.
      double outside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - kRadius;
      double coverage = std::clamp(0.5 - outside, 0.0, 1.0);
      if (coverage <= 0.0) continue;
      put(x, y, 0x16, 0xa3, 0x4a, static_cast<std::uint8_t>(std::lround(coverage * 255)));
    }
  }
  // Drawn after the tile because put overwrites pixels instead of blending them.
  constexpr int kLeft = 8, kRight = 23, kTop = 7, kBottom = 24;
  for (int y = kTop; y <= kBottom; ++y) {
    for (int x = kLeft; x <= kRight; ++x) {
      bool border = x == kLeft || x == kRight || y == kTop || y == kBottom;
      // Rows 12 and 16 span x 11 to 20; row 20 stops at 17.
      bool text_line =
          (y == 12 || y == 16 || y == 20) && x >= kLeft + 3 && x <= (y == 20 ? kRight - 6 : kRight - 3);
      if (border || text_line) put(x, y, 0xff, 0xff, 0xff, 0xff);
    }
  }
  return icon;
}

}  // namespace

AppContext build_app_context(const EmbeddedTable& files) {
  AppContext context;
  context.sql_preload = {kMainDatabase};
  context.icon = draw_icon();
  context.files = &files;
  return context;
}

}  // namespace qelo::host
