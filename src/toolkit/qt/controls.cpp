#include "toolkit/controls.h"

#include "toolkit/application.h"
#include "toolkit/qt/graphics.h"
#include "toolkit/qt/widgets.h"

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

TButton::Native::Native(TButton& owner, TForm& parent)
    : QPushButton(&parent.Handle()), Owner(owner) {
  setAutoDefault(false);
  // Qt's own click is the one place where a press becomes the button's event.
  connect(this, &QAbstractButton::clicked, this, [this] {
    Application.Guard(&Owner, [this] {
      if (Owner.OnClick)
        Owner.OnClick(&Owner);
    });
  });
}

TButton::TButton(TForm& parent) : native_(std::make_unique<Native>(*this, parent)) {}
TButton::~TButton() = default;

TRect TButton::BoundsRect() const {
  const QRect r = native_->geometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void TButton::SetBoundsRect(const TRect& bounds) {
  native_->setGeometry(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                       bounds.Bottom - bounds.Top);
}

std::string TButton::Caption() const {
  return native_->text().toStdString();
}

void TButton::SetCaption(const std::string& caption) {
  native_->setText(QString::fromStdString(caption));
}

void TButton::Native::keyPressEvent(QKeyEvent* event) {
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

void TButton::Native::keyReleaseEvent(QKeyEvent* event) {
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

void TButton::Native::focusInEvent(QFocusEvent* event) {
  setDefault(true);
  QPushButton::focusInEvent(event);
}

void TButton::Native::focusOutEvent(QFocusEvent* event) {
  // A press that began here does not follow the focus elsewhere.
  if (enterDown_) {
    enterDown_ = false;
    setDown(false);
  }
  setDefault(false);
  QPushButton::focusOutEvent(event);
}

TImage::Native::Native(TImage& owner, TForm& parent) : QWidget(&parent.Handle()), Owner(owner) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void TImage::Native::paintEvent(QPaintEvent* event) {
  RepaintPending = false;
  QPainter painter(this);
  if (const TBitmap* bitmap = Owner.Picture())
    painter.drawImage(event->rect(), ShownImage(*bitmap), event->rect());
  else
    painter.fillRect(event->rect(), palette().window());
}

TImage::TImage(TForm& parent) : native_(std::make_unique<Native>(*this, parent)) {}
TImage::~TImage() = default;

TRect TImage::BoundsRect() const {
  const QRect r = native_->geometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void TImage::SetBoundsRect(const TRect& bounds) {
  native_->setGeometry(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                       bounds.Bottom - bounds.Top);
}

// Millions of segments may mark the raster in one command: ask Qt only once per repaint.
void TImage::Invalidate() {
  if (!native_->RepaintPending) {
    native_->RepaintPending = true;
    native_->update();
  }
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
