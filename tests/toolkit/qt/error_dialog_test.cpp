// The error dialog: how it looks and answers on Qt's widgets.
#include "toolkit/application.h"
#include "toolkit/dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace pathplot {
namespace {

// The lines end in bare carriage returns, while the dialog is expected to show line feeds, so a
// test that compares the whole text also covers that conversion.
const std::string kTail =
    "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.";

// What the dialog showed while it was open.
struct Seen {
  // Set at the first look and checked before each later one, so the answer is given once. While it
  // is false the other fields hold only their defaults.
  bool open = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The captions keep their access-key ampersand, so the usual value is "&OK|Cancel".
  std::string captions; // left to right, "|" between
  QString defaultCaption;
};

using Answer = std::function<void(QMessageBox*)>;

// The call under test returns only once the dialog is answered, so the looking and answering must
// come from a timer that fires inside the dialog's own event loop. Ask arranges this, and the
// tests supply only the answer and the expectations.
class ErrorDialog : public ::testing::Test {
protected:
  // The tests of this suite share one application object, and one that already exists is used as
  // it is.
  static void SetUpTestSuite() {
    if (QApplication::instance() == nullptr)
      Application.Initialize();
  }
  // With no form Run returns at once, ending Qt as a program's end does.
  static void TearDownTestSuite() { Application.Run(); }

  // Shows the dialog, looks at it once it is up, then answers it with `answer`.
  static bool Ask(const std::string& title, const std::string& text, const Answer& answer,
                  Seen& seen) {
    QTimer look;
    // Must be connected and started before AskErrorDialog is called, since nothing after that call
    // runs until the dialog has gone.
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The timer keeps firing every 5 ms. Ticks before the box is up find no modal message box.
      // Ticks after the first look can come while the answer itself runs the event loop, as
      // qWaitForWindowActive does, and must not answer again.
      if (box == nullptr || seen.open)
        return;
      seen.open = true;
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.icon = box->icon();
      QList<QPushButton*> buttons;
      // Hidden buttons are left out, so the captions are those a user can see.
      for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->isVisible())
          buttons.push_back(button);
      // The children come in no promised screen order, so they are sorted by where they stand. A
      // button's own x is relative to its parent, hence the mapping to the box.
      std::sort(buttons.begin(), buttons.end(), [box](QPushButton* a, QPushButton* b) {
        return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
      });
      for (QPushButton* button : buttons) {
        seen.captions += (seen.captions.empty() ? "" : "|") + button->text().toStdString();
        if (button->isDefault())
          seen.defaultCaption = button->text();
      }
      // Comes last because the answer may close the box, after which its buttons no longer count
      // as visible.
      answer(box);
    });
    look.start(5);
    // A dialog that ignores its answer must not hang the test.
    QTimer watchdog;
    // Hiding a modal dialog ends its event loop, so after 20 seconds the call returns and the test
    // fails on its expectations instead of waiting for ever.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget())
        w->hide();
    });
    watchdog.start(20000);
    // Both timers are locals that outlive this call, so the references held by the look stay valid
    // for as long as it can fire.
    return AskErrorDialog(title, text);
  }
};

// Keys go to the widget with the focus, as from a real keyboard, and to the box itself when
// nothing in it has the focus.
void Key(QMessageBox* box, Qt::Key key) {
  QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, key);
}

// The caption must match in full, ampersand included: "OK" would find no button, nothing would be
// clicked, and the watchdog would have to end the dialog.
void ClickCaption(QMessageBox* box, const QString& caption) {
  for (QPushButton* button : box->findChildren<QPushButton*>())
    if (button->text() == caption)
      QTest::mouseClick(button, Qt::LeftButton);
}

TEST_F(ErrorDialog, ShowsTitleTextIconAndButtons) {
  Seen seen;
  EXPECT_TRUE(Ask(
      "pathplot", "File not found." + kTail, [](QMessageBox* box) { Key(box, Qt::Key_Return); },
      seen));
  ASSERT_TRUE(seen.open);
  EXPECT_EQ(seen.title, "pathplot");
  EXPECT_EQ(seen.text, "File not found.\n\nPress OK to ignore and risk data corruption.\nPress "
                       "Cancel to kill the program.");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.captions, "&OK|Cancel");
  EXPECT_EQ(seen.defaultCaption, "&OK");
}

TEST_F(ErrorDialog, TitleOfAnyExecutableName) {
  Seen seen;
  Ask(
      "kreslič", kTail, [](QMessageBox* box) { Key(box, Qt::Key_Escape); }, seen);
  // The title is passed as UTF-8 bytes, so a conversion by another encoding would show up in the
  // letter č.
  EXPECT_EQ(seen.title, QString::fromUtf8("kreslič"));
}

TEST_F(ErrorDialog, Answers) {
  struct {
    const char* how;
    Answer answer;
    // The value Ask must return: true for OK, false for Cancel and for each way of dismissing the
    // dialog.
    bool ok;
  } const rows[] = {
      {"Enter", [](QMessageBox* box) { Key(box, Qt::Key_Return); }, true},
      {"keypad Enter", [](QMessageBox* box) { Key(box, Qt::Key_Enter); }, true},
      {"Alt+O",
       [](QMessageBox* box) {
         // An access key works in the active window only, as the user's key press would.
         EXPECT_TRUE(QTest::qWaitForWindowActive(box));
         QTest::keyClick(box, Qt::Key_O, Qt::AltModifier);
       },
       true},
      {"click OK", [](QMessageBox* box) { ClickCaption(box, "&OK"); }, true},
      {"click Cancel", [](QMessageBox* box) { ClickCaption(box, "Cancel"); }, false},
      {"Escape", [](QMessageBox* box) { Key(box, Qt::Key_Escape); }, false},
      {"window closed", [](QMessageBox* box) { box->windowHandle()->close(); }, false},
  };
  for (const auto& row : rows) {
    // Needs to be new for each row, because a record already marked open would keep the next
    // dialog from being answered.
    Seen seen;
    EXPECT_EQ(Ask("t", kTail, row.answer, seen), row.ok) << row.how;
    EXPECT_TRUE(seen.open) << row.how;
  }
}

TEST_F(ErrorDialog, OkGivesTheKeyboardBackToTheInterruptedWindow) {
  QWidget window;
  window.show();
  window.activateWindow();
  // Without this the window might never have had the keyboard, and getting it back would prove
  // nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Seen seen;
  EXPECT_TRUE(Ask(
      "t", kTail,
      [](QMessageBox* box) {
        // Waits until the dialog has really taken the activation, so that the last check sees it
        // return and not merely stay.
        EXPECT_TRUE(QTest::qWaitForWindowActive(box));
        Key(box, Qt::Key_Return);
      },
      seen));
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Reports the given button order, as a desktop's style would.
class ButtonLayoutStyle : public QProxyStyle {
public:
  explicit ButtonLayoutStyle(int layout) : layout_(layout) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // The button box asks the style for this hint when it arranges its buttons. The other hints go
    // on to the proxied style.
    if (hint == SH_DialogButtonLayout)
      return layout_;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }

private:
  int layout_;
};

TEST_F(ErrorDialog, OkLeftOfCancelOnEveryDesktop) {
  // The name is kept and not the pointer, because setStyle deletes the style it replaces.
  const QString original = QApplication::style()->name();
  for (int layout = QDialogButtonBox::WinLayout; layout <= QDialogButtonBox::AndroidLayout;
       ++layout) {
    QApplication::setStyle(new ButtonLayoutStyle(layout));
    Seen seen;
    EXPECT_FALSE(Ask(
        "t", kTail, [](QMessageBox* box) { Key(box, Qt::Key_Escape); }, seen));
    EXPECT_EQ(seen.captions, "&OK|Cancel") << "layout " << layout;
    EXPECT_EQ(seen.defaultCaption, "&OK") << "layout " << layout;
  }
  QApplication::setStyle(QStyleFactory::create(original));
}

} // namespace
} // namespace pathplot
