// A program built on the toolkit that fails where it is told to and answers its own error dialog.
//
//   failure_program MODE ANSWER
//
// MODE: close (no failure), nodefinition (a form class without a stored definition), create (its
// OnCreate fails), click (the first click fails, the second works), timer (a failure escapes a
// plain event, caught by the outermost guard), nested-guard and nested-notify (a second failure
// while the dialog is open, from a guarded and from an unguarded timer callback).
// ANSWER: ok (Enter), cancel (a click on Cancel), escape, close (the window's close), none.
//
// It prints one line for each thing it sees; the toolkit itself must print nothing.
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"
#include "toolkit/qt/widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <execinfo.h>

namespace pathplot {

namespace {

std::string Mode;
std::string Answer;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Line breaks made visible, so that one dialog is one line.
std::string Escaped(const QString& text) {
  std::string shown;
  for (const char c : text.toStdString())
    shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  return shown;
}

// Whether a function whose name contains `name` is on the stack now. While the dialog is open,
// the frames between the failure and the guard that caught it are gone.
bool OnStack(const char* name) {
  void* frames[512];
  const int count = backtrace(frames, 512);
  for (int i = 0; i < count; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr &&
        std::strstr(info.dli_sname, name) != nullptr)
      return true;
  }
  return false;
}

bool AnyFormVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<TForm::Native*>(w) != nullptr && w->isVisible())
      return true;
  return false;
}

void CloseWindow(QWidget* window) {
  // As the window manager does it, not as a program call.
  window->windowHandle()->close();
}

// Any event sent to it fails.
class TFailingObject : public QObject {
protected:
  bool event(QEvent*) override { RunErrorToExcept(207); }
};

// Watches for the error dialog and answers it as told.
class TAnswerer : public QObject {
public:
  explicit TAnswerer(QObject* parent) : QObject(parent) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TAnswerer::Look);
    timer->start(10);
  }

private:
  void Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box == seen_)
      return;
    seen_ = box;
    Say("dialog title=" + box->windowTitle().toStdString() +
        " main=" + (AnyFormVisible() ? "1" : "0") +
        " in-click=" + (OnStack("QAbstractButton") ? "1" : "0") + " text=" + Escaped(box->text()));
    QWidget* focus = box->focusWidget() != nullptr ? box->focusWidget() : box;
    if (Answer == "ok") {
      QTest::keyClick(focus, Qt::Key_Return);
    } else if (Answer == "escape") {
      QTest::keyClick(focus, Qt::Key_Escape);
    } else if (Answer == "cancel") {
      for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->text() == "Cancel")
          QTest::mouseClick(button, Qt::LeftButton);
    } else if (Answer == "close") {
      CloseWindow(box);
    } else if (Mode == "nested-guard") {
      Say("nested");
      Application.Guard(nullptr, [] { RunErrorToExcept(5); });
      Say("survived");
    } else if (Mode == "nested-notify") {
      Say("nested");
      RunErrorToExcept(5);
    }
  }

  QPointer<QMessageBox> seen_;
};

} // namespace

// A form class that has no stored definition.
class TFormX : public TForm {
public:
  static const TFormClass& Published() {
    static const TFormClass published{"TFormX", {}, {}};
    return published;
  }
};

class TFailForm : public TForm {
public:
  ~TFailForm() override { Say("destroyed"); }

  TButton* Button1 = nullptr;

  void FormCreate(TObject*) {
    Handle().installEventFilter(&shownWatch_);
    Say("create");
    if (Mode == "create")
      RunErrorToExcept(2);
  }

  void Button1Click(TObject*) {
    ++clicks_;
    Say("click " + std::to_string(clicks_));
    if (clicks_ == 1) {
      InOutRes = 106;
      CheckIoResult();
    }
  }

  static const TFormClass& Published() {
    static const TFormClass published{"TFailForm",
                                      {Publish("Button1", &TFailForm::Button1)},
                                      {Publish("FormCreate", &TFailForm::FormCreate),
                                       Publish("Button1Click", &TFailForm::Button1Click)}};
    return published;
  }

private:
  // Starts the script once the window is first shown.
  class ShownWatch : public QObject {
  public:
    explicit ShownWatch(TFailForm& form) : form_(form) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Show && !shown_) {
        shown_ = true;
        Say("shown");
        QTimer::singleShot(20, this, [this] { form_.Script(); });
      }
      return false;
    }

  private:
    TFailForm& form_;
    bool shown_ = false;
  };

  void Script() {
    if (Mode == "timer") {
      TFailingObject failing;
      QEvent event(QEvent::User);
      QCoreApplication::sendEvent(&failing, &event);
    } else if (Mode != "create" && Mode != "close") {
      QTest::mouseClick(&Button1->Handle(), Qt::LeftButton);
    }
    // Only OK comes back here.
    if (Mode != "close")
      Say("carried on InOutRes=" + std::to_string(InOutRes));
    if (Mode == "click")
      QTest::mouseClick(&Button1->Handle(), Qt::LeftButton);
    CloseWindow(&Handle());
  }

  ShownWatch shownWatch_{*this};
  int clicks_ = 0;
};

TFailForm* FailForm = nullptr;
TFormX* FormX = nullptr;

} // namespace pathplot

int main(int argc, char** argv) {
  using namespace pathplot;
  if (argc != 3)
    return 2;
  Mode = argv[1];
  Answer = argv[2];

  RequireDerivedFormResource = true;
  Application.Initialize();
  if (Mode == "lostdisplay") {
    // As Qt's Wayland platform may say it when its connection breaks: from its event thread and
    // from the main thread, before either ends the process.
    const auto broke = [] {
      qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    };
    std::thread(broke).join();
    broke();
    return 1;
  }
  new TAnswerer(QCoreApplication::instance());
  if (Mode == "nodefinition")
    Application.CreateForm(FormX);
  else
    Application.CreateForm(FailForm);
  Application.Run();
  Say("end");
}
