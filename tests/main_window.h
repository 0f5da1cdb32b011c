// Starts the real main window once per test program, on Qt's offscreen platform.
#pragma once

#include "toolkit/application.h"
#include "unit1.h"

#include <QTest>

#include <cstdint>

namespace pathplot::testing {

// The main window as the program builds it, shown, with the focus where start-up puts it.
inline TForm1& MainWindow() {
  static const bool started = [] {
    RequireDerivedFormResource = true;
    Application.Initialize();
    Application.CreateForm(Form1);
    Form1->show();
    return QTest::qWaitForWindowExposed(Form1);
  }();
  (void)started;
  return *Form1;
}

inline const QImage& Raster() {
  return MainWindow().Image1->Picture()->Image();
}

// 0xRRGGBB of a raster pixel.
inline std::uint32_t PixelAt(int x, int y) {
  const std::uint8_t* p = Raster().constScanLine(y) + 3 * x;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

inline int CountPixels(std::uint32_t rgb) {
  int count = 0;
  for (int y = 0; y < Raster().height(); ++y)
    for (int x = 0; x < Raster().width(); ++x)
      count += PixelAt(x, y) == rgb;
  return count;
}

} // namespace pathplot::testing
