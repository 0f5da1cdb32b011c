#include "toolkit/forms.h"

#include "toolkit/qt/widgets.h"

namespace pathplot {

TForm::Native::Native(TForm& owner) : Owner(owner) {
  // The window's place and size are device pixels, kept as stored; nothing else positions it.
  setAttribute(Qt::WA_Moved);
}

void TForm::Native::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_)
    return;
  shown_ = true;
  // The first control in tab order takes the focus; on a later activation Qt gives it back itself.
  if (focusWidget() == nullptr)
    Owner.Navigation().Activated();
}

TForm::TForm() : native_(std::make_unique<Native>(*this)) {}
TForm::~TForm() = default;

int TForm::Left() const {
  return native_->pos().x();
}
int TForm::Top() const {
  return native_->pos().y();
}
void TForm::SetLeft(int left) {
  native_->move(left, native_->pos().y());
}
void TForm::SetTop(int top) {
  native_->move(native_->pos().x(), top);
}
void TForm::SetClientWidth(int width) {
  native_->resize(width, native_->height());
}
void TForm::SetClientHeight(int height) {
  native_->resize(native_->width(), height);
}
std::string TForm::Caption() const {
  return native_->windowTitle().toStdString();
}
void TForm::SetCaption(const std::string& caption) {
  native_->setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetFontHeight(int pixels) {
  QFont sized = native_->font();
  sized.setPixelSize(pixels);
  native_->setFont(sized);
}

TRect TForm::ClientRect() const {
  return {0, 0, native_->width(), native_->height()};
}

void TForm::SetNativeTabOrder(const std::vector<TButton*>& order) {
  QWidget* previous = nullptr;
  for (TButton* button : order) {
    if (previous != nullptr)
      QWidget::setTabOrder(previous, &button->Handle());
    previous = &button->Handle();
  }
}

} // namespace pathplot
