#include "toolkit/forms.h"

namespace pathplot {

TForm::TForm(QWidget* parent) : QWidget(parent) {
  // The window's place and size are device pixels, kept as stored; nothing else positions it.
  setAttribute(Qt::WA_Moved);
}

void TForm::setFontPixelSize(int size) {
  QFont sized = font();
  sized.setPixelSize(size);
  setFont(sized);
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_)
    return;
  shown_ = true;
  // The first control in tab order that can take the focus becomes the active one.
  if (focusWidget() == nullptr)
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
      if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::TabFocusReason);
        break;
      }
}

} // namespace pathplot
