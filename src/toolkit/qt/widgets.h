// The Qt widgets behind the toolkit's form and controls.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/forms.h"

#include <QImage>
#include <QPushButton>
#include <QWidget>

namespace pathplot {

class TForm::Native : public QWidget {
public:
  explicit Native(TForm& owner);

  TForm& Owner;

protected:
  void showEvent(QShowEvent* event) override;

private:
  bool shown_ = false;
};

class TButton::Native : public QPushButton {
public:
  Native(TButton& owner, TForm& parent);

  TButton& Owner;
  TForm& Parent;

protected:
  // Keys go to the form's rules before Qt's own handling, which would take Tab first.
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class TImage::Native : public QWidget {
public:
  Native(TImage& owner, TForm& parent);

  TImage& Owner;
  bool RepaintPending = false;

protected:
  void paintEvent(QPaintEvent* event) override;
};

} // namespace pathplot
