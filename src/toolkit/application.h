// The application object: start-up, the event loop with its guard, and the failure handler.
#pragma once

#include "failures/failures.h"
#include "toolkit/classes.h"
#include "toolkit/forms.h"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pathplot {

// With it on, a form class must find its stored definition when it is built.
extern bool RequireDerivedFormResource;

// What a program says of itself on the command line, before any display is needed.
struct TProgramText {
  // Begins each line that the program writes on standard error; empty: the executable's name.
  std::string Name;
  // What --help prints: Help, then the windowing layer's words on the arguments it takes, then
  // HelpEnd.
  std::string Help;
  std::string HelpEnd;
  // What --version prints.
  std::string Version;
};

// A form class: a TForm that publishes its fields and handlers as `static const TFormClass&
// Published()`.
template <class T>
concept FormClass = std::derived_from<T, TForm> && requires {
  { T::Published() } -> std::same_as<const TFormClass&>;
};

class TApplication {
public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Answers --help and --version from `text`, and ends the program, before any display is
  // needed. Then starts the windowing layer with the other arguments before any "--" and loads
  // the application icon. Without a window system to start, or when the display goes away later,
  // says why on one line of standard error and ends the program with status 1. `argv` must
  // outlive the application.
  void Initialize(int argc = 0, char** argv = nullptr, TProgramText text = {});

  // Builds a form from its stored definition (the resource named after its class, in capitals)
  // into `Reference`, fires its OnCreate, and makes the first form created the main form. A
  // failure here meets no handler: it is reported and the program ends.
  template <FormClass T> void CreateForm(T*& Reference);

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
  // The one way an event reaches the program: runs its handler, if it has one, with `Sender`
  // inside the guard.
  void Fire(TObject* Sender, const TNotifyEvent& handler);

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

  // What the windowing layer keeps of the application; null before Initialize.
  class Native;
  Native* Handle() const { return native_.get(); }

private:
  // The stored definition of a form class, from the executable's resources.
  static std::optional<std::string> FindFormResource(std::string_view className);
  static void ReadFormResource(TForm& form, const TFormClass& published);
  TForm& AddForm(std::unique_ptr<TForm> form);
  void MakeMainForm(TForm& form);
  [[noreturn]] void ReportUnhandled();
  void FreeComponents();
  // Answers --help and --version; gives the count of arguments before any "--".
  int ReadArguments(int argc, char** argv) const;

  // What each windowing layer does its own way:
  // Ends the windowing layer once the forms are gone.
  void StopWindowing();
  // The executable's file name, without its folder.
  static std::string ExecutableName();
  // The line of --help on the arguments that the windowing layer takes, and the others.
  static std::string ArgumentsHelp();

  TProgramText text_;
  std::unique_ptr<Native> native_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

extern TApplication Application;

template <FormClass T> void TApplication::CreateForm(T*& Reference) {
  try {
    auto form = std::make_unique<T>();
    Reference = form.get();
    ReadFormResource(*form, T::Published());
    // Owned from here on, so that ending the program from OnCreate frees the form too.
    TForm& built = AddForm(std::move(form));
    Fire(&built, built.OnCreate);
    MakeMainForm(built);
  } catch (...) {
    Reference = nullptr;
    ReportUnhandled();
  }
}

} // namespace pathplot
