// Starts the real main window once per test program, on Qt's offscreen platform.
#pragma once

#include "toolkit/application.h"
#include "unit1.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdint>

namespace pathplot::testing {

// Makes `content` the "vstup.txt" of the working directory.
inline void WriteInput(const QByteArray& content) {
  QFile file(QStringLiteral("vstup.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(content), content.size());
}

// The main window as the program builds it, shown, with the focus where start-up puts it. It runs
// in a folder of its own whose "vstup.txt" is empty, so that "vykresli" succeeds and draws nothing.
inline TForm1& MainWindow() {
  static QTemporaryDir folder;
  static const bool started = [] {
    QDir::setCurrent(folder.path());
    WriteInput({});
    RequireDerivedFormResource = true;
    Application.Initialize();
    Application.CreateForm(Form1);
    Form1->show();
    return QTest::qWaitForWindowExposed(Form1);
  }();
  (void)started;
  // An error dialog takes the activation away; keys and focus need it back.
  if (!Form1->isActiveWindow()) {
    Form1->activateWindow();
    (void)QTest::qWaitForWindowActive(Form1);
  }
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

// Clicks `button` and answers the error dialog that the click shows with Enter (OK); gives the
// dialog's text, or an empty string when no dialog came.
inline QString ClickAnsweringDialog(QWidget* button) {
  QString text;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  poll.start();
  QTest::mouseClick(button, Qt::LeftButton);
  return text;
}

} // namespace pathplot::testing
