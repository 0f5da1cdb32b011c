// The controls that forms are built of: push buttons and the image control.
#pragma once

#include "graphics/graphics.h"
#include "toolkit/application.h"

#include <QPushButton>
#include <QWidget>

#include <memory>

namespace pathplot {

// A push button that the focus makes the default button. Space presses it on release; Enter
// without a modifier presses it on release, if the key also went down on it; the arrow keys move
// the focus like Tab and Shift+Tab.
class TButton : public QPushButton {
  Q_OBJECT

public:
  explicit TButton(QWidget* parent = nullptr);

signals:
  void OnClick(TObject* Sender);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  bool enterDown_ = false;
};

// Shows its raster one to one from its top-left corner. The raster comes into being on the first
// use of the canvas.
class TImage : public QWidget {
  Q_OBJECT

public:
  explicit TImage(QWidget* parent = nullptr);
  ~TImage() override;

  TCanvas* Canvas();
  // The raster, or null before the canvas was first used.
  const TBitmap* Picture() const { return bitmap_.get(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::unique_ptr<TBitmap> bitmap_;
  std::unique_ptr<TCanvas> canvas_;
  bool repaintPending_ = false;
};

// Shows the wait cursor over the program's windows for as long as it lives. The change reaches the
// screen at once, also while the command that holds it keeps the event loop from running.
class TWaitCursor {
public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace pathplot
