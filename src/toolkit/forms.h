// A top-level window built from a stored definition.
#pragma once

#include "graphics/graphics.h"
#include "toolkit/application.h"

#include <QWidget>

namespace pathplot {

// Left and Top place the outer corner of the window, frame included; the client size is the
// area inside the frame.
class TForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Left READ Left WRITE setLeft)
  Q_PROPERTY(int Top READ Top WRITE setTop)
  Q_PROPERTY(int ClientWidth READ width WRITE setClientWidth)
  Q_PROPERTY(int ClientHeight READ height WRITE setClientHeight)
  Q_PROPERTY(QString Caption READ windowTitle WRITE setCaption)
  // The size of the font that the form's controls take over, in pixels: captions keep their size,
  // and so fit their fixed buttons, whatever the font resolution of the screen.
  Q_PROPERTY(int FontPixelSize READ FontPixelSize WRITE setFontPixelSize)

public:
  explicit TForm(QWidget* parent = nullptr);

  int Left() const { return pos().x(); }
  int Top() const { return pos().y(); }
  void setLeft(int left) { move(left, pos().y()); }
  void setTop(int top) { move(pos().x(), top); }
  void setClientWidth(int width) { resize(width, height()); }
  void setClientHeight(int height) { resize(width(), height); }
  void setCaption(const QString& caption) { setWindowTitle(caption); }
  int FontPixelSize() const { return font().pixelSize(); }
  void setFontPixelSize(int size);

  // The client area at its current size: (0, 0, width, height).
  TRect ClientRect() const { return {0, 0, width(), height()}; }

signals:
  void OnCreate(TObject* Sender);

protected:
  void showEvent(QShowEvent* event) override;

private:
  friend class TApplication;
  bool shown_ = false;
};

} // namespace pathplot
