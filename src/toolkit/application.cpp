/*
 * Runs the application's outer life: early command-line options, loading and owning forms, and the
 * last stop for exceptions. Event handlers go through Fire, which calls them inside Guard.
 * HandleException turns the current exception into an Exception for ShowException, whose dialog
 * decides whether the program goes on. Ending runs through Halt, which frees the forms and the
 * windowing layer before exiting; the flags for handling, halting and silenced messages keep a
 * failure during either from opening another dialog.
 */
#include "toolkit/application.h"

#include "toolkit/dialog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace pathplot {

bool RequireDerivedFormResource = false;
TApplication Application;

namespace {

// Output is buffered, so a full disk or closed pipe may show only at the flush; flushing before
// the exit lets such a failure end with status 1 instead of 0.
[[noreturn]] void Print(const std::string& name, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", name.c_str(), std::strerror(errno));
    std::exit(1);
  }
  std::exit(0);
}

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass unchanged.
std::string Capitals(std::string_view name) {
  std::string capitals(name);
  for (char& c : capitals)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return capitals;
}

} // namespace

// Returns the index of "--", or argc without one. The first --help or --version before it prints
// and ends the process.
int TApplication::ReadArguments(int argc, char** argv) const {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // What follows is no option, not even one of the windowing layer's.
    if (argument == "--")
      return i;
    if (argument == "--help" || argument == "--version") {
      Print(text_.Name,
            argument == "--help" ? text_.Help + ArgumentsHelp() + text_.HelpEnd : text_.Version);
    }
  }
  return argc;
}

// Without a definition the form is left as it is, unless RequireDerivedFormResource makes that an
// error.
void TApplication::ReadFormResource(TForm& form, const TFormClass& published) {
  const std::optional<std::string> definition = FindFormResource(Capitals(published.ClassName));
  if (definition) {
    ReadForm(form, published, *definition);
    return;
  }
  if (RequireDerivedFormResource)
    throw EResNotFound("Form resource " + std::string(published.ClassName) +
                       " not found. For resourceless forms CreateNew constructor must be used."
                       " See the global variable RequireDerivedFormResource.");
}

void TApplication::Fire(TObject* Sender, const TNotifyEvent& handler) {
  Guard(Sender, [Sender, &handler] {
    if (handler)
      handler(Sender);
  });
}

TForm& TApplication::AddForm(std::unique_ptr<TForm> form) {
  forms_.push_back(std::move(form));
  return *forms_.back();
}

// The first form passed stays the main one; later calls change nothing until FreeComponents clears
// it.
void TApplication::MakeMainForm(TForm& form) {
  if (mainForm_ == nullptr)
    mainForm_ = &form;
}

void TApplication::FreeComponents() {
  // The last created goes first, then the windowing layer.
  while (!forms_.empty())
    forms_.pop_back();
  mainForm_ = nullptr;
  StopWindowing();
}

void TApplication::Halt(int status) {
  HaltingProgram = true;
  FreeComponents();
  std::exit(status);
}

// Must run while an exception is being handled, since the bare throw that sorts it by type would
// otherwise terminate the program. A nested call during a report halts at once.
void TApplication::HandleException(TObject*) {
  if (AppHandlingException)
    Halt(0);
  AppHandlingException = true;
  try {
    try {
      throw;
    } catch (const Exception& E) {
      ShowException(E);
    } catch (const std::bad_alloc&) {
      try {
        RaiseOutOfMemory();
      } catch (const Exception& E) {
        ShowException(E);
      }
    } catch (const std::exception& e) {
      ShowException(Exception(e.what()));
    } catch (...) {
      ShowException(Exception(""));
    }
  } catch (...) {
    // A failure while one is being reported: no second dialog.
    Halt(0);
  }
  AppHandlingException = false;
}

void TApplication::ShowException(const Exception& E) {
  if (AppNoExceptionMessages)
    return;
  if (AskErrorDialog(ApplicationTitle(), ExceptionDialogText(E.Message)))
    return;
  // Set before Halt, so that an exception raised while the forms are destroyed is not shown.
  AppNoExceptionMessages = true;
  Halt(0);
}

std::string TApplication::ApplicationTitle() const {
  if (!Title.empty())
    return Title;
  return TitleFromExecutable(ExecutableName());
}

// Status 217 is reached only if the report returns; a dialog answer that ends the program exits
// with 0 from ShowException.
void TApplication::ReportUnhandled() {
  if (AppHandlingException || HaltingProgram)
    Halt(0);
  HandleException(nullptr);
  Halt(217);
}

} // namespace pathplot
