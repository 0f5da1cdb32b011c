// Starts the real main window once per test program, on Qt's offscreen platform.
#pragma once

#include "toolkit/application.h"
#include "toolkit/qt/graphics.h"
#include "toolkit/qt/widgets.h"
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
    Form1->Handle().show();
    return QTest::qWaitForWindowExposed(&Form1->Handle());
  }();
  (void)started;
  // An error dialog takes the activation away; keys and focus need it back.
  if (!Form1->Handle().isActiveWindow()) {
    Form1->Handle().activateWindow();
    (void)QTest::qWaitForWindowActive(&Form1->Handle());
  }
  return *Form1;
}

// The surface's raster as Qt shows it: its own pixels, no copy.
inline QImage Raster() {
  return ShownImage(*MainWindow().Image1->Picture());
}

// 0xRRGGBB of a pixel.
inline std::uint32_t PixelAt(const QImage& image, int x, int y) {
  const std::uint8_t* p = image.constScanLine(y) + 3 * x;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

inline std::uint32_t PixelAt(int x, int y) {
  return PixelAt(Raster(), x, y);
}

inline int CountPixels(std::uint32_t rgb) {
  const QImage image = Raster();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      count += PixelAt(image, x, y) == rgb;
  return count;
}

// Counts the presses of a button while it lives; they still run the button's handler.
class ClickCount {
public:
  explicit ClickCount(TButton& button) : button_(button), handler_(button.OnClick) {
    button_.OnClick = [this](TObject* Sender) {
      ++count_;
      if (handler_)
        handler_(Sender);
    };
  }
  ~ClickCount() { button_.OnClick = handler_; }
  ClickCount(const ClickCount&) = delete;
  ClickCount& operator=(const ClickCount&) = delete;

  int count() const { return count_; }

private:
  TButton& button_;
  TNotifyEvent handler_;
  int count_ = 0;
};

// Clicks `button` and answers the error dialog that the click shows with Enter (OK); gives the
// dialog's text, or an empty string when no dialog came.
inline QString ClickAnsweringDialog(TButton& button) {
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
  QTest::mouseClick(&button.Handle(), Qt::LeftButton);
  return text;
}

} // namespace pathplot::testing
