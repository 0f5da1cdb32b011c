#include "toolkit/dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace pathplot {

bool AskErrorDialog(const std::string& title, const std::string& text) {
  // The window the failure interrupted gets the keyboard back after OK, also where no window
  // manager hands the activation back. It does not own the dialog: ending the program from inside
  // the dialog frees that window while this box still lives on the stack.
  const QPointer<QWidget> owner = QApplication::activeWindow();
  // The title is the executable's name, which Qt hands over in UTF-8; the text is 8-bit bytes.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(title),
                  QString::fromLatin1(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
  box.setTextFormat(Qt::PlainText);
  // OK stays left of Cancel on every desktop: the button box orders buttons by role and the
  // desktop's layout, and the action role is the one no layout reverses. The answer is read from
  // the button itself.
  QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::ActionRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);
  box.exec();
  const bool answeredOk = box.clickedButton() == ok;
  if (answeredOk && owner)
    owner->activateWindow();
  return answeredOk;
}

} // namespace pathplot
