/*
 * Ties the toolkit's button, image and wait cursor to Qt. A button's key and focus events go to
 * the form's TNavigation, which drives the same widget back through TakeFocus, ShowDefault,
 * ShowDown and Press. An image repaints in two steps that share RepaintPending: Invalidate sets it
 * and asks Qt for a paint, and paintEvent clears it.
 */
#include "toolkit/controls.h"

#include "toolkit/application.h"
#include "toolkit/qt/graphics.h"
#include "toolkit/qt/widgets.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include <utility>

namespace pathplot {

namespace {

// Backtab is Qt's name for Shift+Tab.
constexpr std::pair<int, TKey> kKeys[] = {
    {Qt::Key_Tab, TKey::Tab},      {Qt::Key_Backtab, TKey::Tab}, {Qt::Key_Left, TKey::Left},
    {Qt::Key_Right, TKey::Right},  {Qt::Key_Up, TKey::Up},       {Qt::Key_Down, TKey::Down},
    {Qt::Key_Return, TKey::Enter}, {Qt::Key_Enter, TKey::Enter}};

TKeyStroke Stroke(const QKeyEvent& event) {
  TKeyStroke stroke;
  for (const auto& [key, known] : kKeys)
    if (event.key() == key)
      stroke.Key = known;
  // The keypad's own flag says where the key is, not that a modifier is held.
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  // Backtab has become plain Tab in the table, so the backward direction survives only through
  // this flag.
  stroke.Shift = event.key() == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier);
  stroke.Control = modifiers.testFlag(Qt::ControlModifier);
  stroke.Alt = modifiers.testFlag(Qt::AltModifier);
  stroke.Meta = (modifiers & (Qt::MetaModifier | Qt::GroupSwitchModifier)) != Qt::NoModifier;
  stroke.Repeat = event.isAutoRepeat();
  return stroke;
}

} // namespace

TButton::Native::Native(TButton& owner, TForm& parent)
    : QPushButton(&parent.Handle()), Owner(owner), Parent(parent) {
  setAutoDefault(false);
  // Qt's own click, of the mouse, Space or Press, is the button's press.
  connect(this, &QAbstractButton::clicked, this,
          [this] { Application.Fire(&Owner, Owner.OnClick); });
}

// The widget is also a Qt child of the form's widget, which deletes the children it still has: the
// button must go first, or the widget is deleted twice.
TButton::TButton(TForm& parent) : native_(std::make_unique<Native>(*this, parent)) {}
TButton::~TButton() = default;

TRect TButton::BoundsRect() const {
  const QRect r = native_->geometry();
  // QRect::right() is left + width - 1, while Right here lies one past the last column: left 10
  // and width 75 give 85, not 84.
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

bool TButton::Native::event(QEvent* event) {
  const bool down = event->type() == QEvent::KeyPress;
  if (down || event->type() == QEvent::KeyRelease) {
    const TKeyStroke stroke = Stroke(*static_cast<QKeyEvent*>(event));
    TNavigation& navigation = Parent.Navigation();
    if (down ? navigation.KeyDown(Owner, stroke) : navigation.KeyUp(Owner, stroke)) {
      // Returning true is not enough: Qt offers a key event that is not accepted to the parent
      // widget next.
      event->accept();
      return true;
    }
  }
  return QPushButton::event(event);
}

void TButton::Native::focusInEvent(QFocusEvent* event) {
  Parent.Navigation().FocusEntered(Owner);
  QPushButton::focusInEvent(event);
}

void TButton::Native::focusOutEvent(QFocusEvent* event) {
  Parent.Navigation().FocusLeft(Owner);
  QPushButton::focusOutEvent(event);
}

void TButton::TakeFocus() {
  // In an inactive window Qt only notes the wish, and the focus event follows on activation.
  native_->setFocus(Qt::TabFocusReason);
}

void TButton::ShowDefault(bool on) {
  native_->setDefault(on);
}

void TButton::ShowDown(bool down) {
  native_->setDown(down);
}

void TButton::Press() {
  // Runs OnClick before it returns; a disabled button ignores it.
  native_->click();
}

TImage::Native::Native(TImage& owner, TForm& parent) : QWidget(&parent.Handle()), Owner(owner) {
  // Qt no longer erases the area before a paint, so paintEvent has to fill it even without a
  // picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void TImage::Native::paintEvent(QPaintEvent* event) {
  // Cleared before drawing, so that a later Invalidate asks for a new paint.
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
  // Qt stacks override cursors, so nested wait cursors each take off one.
  QGuiApplication::restoreOverrideCursor();
}

} // namespace pathplot
