#include "toolkit/controls.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

namespace pathplot {

namespace {

bool IsEnter(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool Unmodified(const QKeyEvent* event) {
  return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(false);
  // Qt's own click is the one place where a press becomes the button's event.
  connect(this, &QAbstractButton::clicked, this,
          [this] { Application.Guard(this, [this] { emit OnClick(this); }); });
}

void TButton::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    if (Unmodified(event) && !event->isAutoRepeat()) {
      enterDown_ = true;
      setDown(true);
    }
    return; // Enter never reaches the window, with or without a modifier.
  }
  const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                     event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
  if (arrow) {
    if (Unmodified(event))
      focusNextPrevChild(event->key() == Qt::Key_Right || event->key() == Qt::Key_Down);
    return;
  }
  QPushButton::keyPressEvent(event);
}

void TButton::keyReleaseEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    if (!event->isAutoRepeat() && enterDown_) {
      enterDown_ = false;
      setDown(false);
      click();
    }
    return;
  }
  QPushButton::keyReleaseEvent(event);
}

void TButton::focusInEvent(QFocusEvent* event) {
  setDefault(true);
  QPushButton::focusInEvent(event);
}

void TButton::focusOutEvent(QFocusEvent* event) {
  // A press that began here does not follow the focus elsewhere.
  if (enterDown_) {
    enterDown_ = false;
    setDown(false);
  }
  setDefault(false);
  QPushButton::focusOutEvent(event);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

TImage::~TImage() = default;

TCanvas* TImage::Canvas() {
  if (!canvas_) {
    bitmap_ = std::make_unique<TBitmap>(width(), height());
    canvas_ = std::make_unique<TCanvas>(*bitmap_);
    // Millions of segments may mark the raster in one command: ask Qt only once per repaint.
    canvas_->OnChange = [this] {
      if (!repaintPending_) {
        repaintPending_ = true;
        update();
      }
    };
    update();
  }
  return canvas_.get();
}

void TImage::paintEvent(QPaintEvent* event) {
  repaintPending_ = false;
  QPainter painter(this);
  if (bitmap_)
    painter.drawImage(event->rect(), bitmap_->Image(), event->rect());
  else
    painter.fillRect(event->rect(), palette().window());
}

// Qt's X11 platform sends a window's new cursor to the server at once, without waiting for the
// event loop; the end-to-end tests watch it arrive while a plot runs.
TWaitCursor::TWaitCursor() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  QGuiApplication::restoreOverrideCursor();
}

} // namespace pathplot
