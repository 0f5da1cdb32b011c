// The application object: start-up, the event loop with its guard, and the failure handler.
#pragma once

#include "failures/failures.h"

#include <QObject>
#include <QStringList>

#include <concepts>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace pathplot {

using TObject = QObject;
class TForm;

// With it on, a form class must find its stored definition when it is built.
extern bool RequireDerivedFormResource;

// What a program says of itself on the command line, before any display is needed.
struct TProgramText {
  // Begins each line that the program writes on standard error; empty: the executable's name.
  std::string Name;
  // What --help and --version print.
  std::string Help;
  std::string Version;
};

class TApplication {
public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Answers --help and --version from `text`, and ends the program, before any display is
  // needed; hands the other arguments before any "--" to Qt, which takes its own options
  // (-platform NAME, ...) and leaves the rest unread. Then starts the windowing layer (see
  // session.h for what it is given) and loads the application icon: the images that the
  // executable carries under the resource folder ":/MAINICON". Without a window system to start,
  // or when the display goes away later, says why on one line of standard error and ends the
  // program with status 1. Without arguments, Qt sees only the program's name. `argv` must
  // outlive the application.
  void Initialize(int argc = 0, char** argv = nullptr, TProgramText text = {});

  // Builds a form from its stored definition into `Reference`, fires its OnCreate, and makes the
  // first form created the main form. A failure here meets no handler: it is reported and the
  // program ends.
  template <std::derived_from<TForm> T> void CreateForm(T*& Reference);

  // Shows the main form and runs the event loop until it is closed; then frees the forms.
  void Run();

  // Runs `handler` as the platform runs an event handler: a failure that leaves it is reported
  // here and goes no further.
  template <class F> void Guard(TObject* Sender, F&& handler) {
    try {
      handler();
    } catch (...) {
      HandleException(Sender);
    }
  }

  // The failure handler: reports the failure being handled. Call it only while one is.
  void HandleException(TObject* Sender);
  // Shows the failure in the error dialog; returns only when the user answered OK.
  void ShowException(const Exception& E);

  // Ends the program with the normal clean-up and `status`, handling no further event.
  [[noreturn]] void Halt(int status);

  // The title in the error dialog: `Title` if set, else the executable's name.
  std::string ApplicationTitle() const;

  bool AppHandlingException = false;
  bool AppNoExceptionMessages = false;
  bool HaltingProgram = false;
  std::string Title;

private:
  static void MissingDefinition(const char* className);
  static void FireOnCreate(TForm& form);
  TForm& AddForm(std::unique_ptr<TForm> form);
  void MakeMainForm(TForm& form);
  [[noreturn]] void ReportUnhandled();
  void FreeComponents();
  void ReadArguments();
  static void QtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
  [[noreturn]] void ReportNoWindowSystem(const QString& fatal) const;
  static void LoadIcon();

  TProgramText text_;
  // Qt keeps both for its whole life.
  std::string programName_;
  char* programOnly_[2] = {nullptr, nullptr};
  int argc_ = 1;
  char** argv_ = programOnly_;
  // While the windowing layer starts: its platform's own reasons, for the report of a failure.
  bool startingUp_ = false;
  QStringList platformReasons_;
  std::unique_ptr<QApplication> qt_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

extern TApplication Application;

// Forms whose class carries a definition compiled from a .ui file (uic's setupUi).
template <class T>
concept HasFormDefinition = requires(T& form) {
  form.setupUi(&form);
};

template <std::derived_from<TForm> T> void TApplication::CreateForm(T*& Reference) {
  try {
    auto form = std::make_unique<T>();
    Reference = form.get();
    if constexpr (HasFormDefinition<T>)
      form->setupUi(form.get());
    else
      MissingDefinition(T::staticMetaObject.className());
    // Owned from here on, so that ending the program from OnCreate frees the form too.
    TForm& built = AddForm(std::move(form));
    FireOnCreate(built);
    MakeMainForm(built);
  } catch (...) {
    Reference = nullptr;
    ReportUnhandled();
  }
}

} // namespace pathplot
