#include "toolkit/application.h"

#include "toolkit/dialog.h"
#include "toolkit/forms.h"

#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

static void InitResources() {
  Q_INIT_RESOURCE(pathplot);
}

namespace pathplot {

bool RequireDerivedFormResource = false;
TApplication Application;

namespace {

// Every event that Qt delivers passes here: a failure must never go on unwinding through Qt.
class GuardedApplication : public QApplication {
public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      Application.HandleException(receiver);
      return true;
    }
  }
};

constexpr const char* kHelp =
    "Usage: pathplot [OPTION]...\n"
    "Open a window that plots the path listed in vstup.txt of the current folder:\n"
    "\"vykresli\" draws it over the surface, \"premaz\" paints the surface white.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Qt's own options, such as -platform offscreen, are taken; other arguments are ignored.\n"
    "To see where vstup.txt fails, with its line and column: pathplot-check vstup.txt\n";

[[noreturn]] void Print(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "pathplot: write error: %s\n", std::strerror(errno));
    std::exit(1);
  }
  std::exit(0);
}

} // namespace

TApplication::TApplication() = default;
// Reached with forms or Qt still alive only when a program left main without Run or Halt. Qt's
// own globals are gone by then, so what is left goes to the operating system undestroyed.
TApplication::~TApplication() {
  for (auto& form : forms_)
    (void)form.release();
  (void)qt_.release();
}

void TApplication::Initialize(int argc, char** argv) {
  if (argc > 0) {
    argc_ = argc;
    argv_ = argv;
  }
  ReadArguments();
  // Sizes and places are device pixels: nothing may be scaled for the screen's resolution.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qInstallMessageHandler(QtMessage);
  startingUp_ = true;
  qt_ = std::make_unique<GuardedApplication>(argc_, argv_);
  startingUp_ = false;
  platformReasons_.clear();
  InitResources();
  QIcon icon;
  for (int size : {256, 128, 64, 48, 32, 16})
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
}

void TApplication::ReadArguments() {
  for (int i = 1; i < argc_; ++i) {
    const std::string_view argument = argv_[i];
    // What follows is no option, not even one of Qt's.
    if (argument == "--") {
      argc_ = i;
      return;
    }
    if (argument == "--help")
      Print(kHelp);
    if (argument == "--version")
      Print("pathplot " PATHPLOT_VERSION "\n");
  }
}

// A GUI program talks to its user through its window and its error dialog only. What Qt says
// while the window system starts is kept: if the start fails, it is the reason.
void TApplication::QtMessage(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
  if (Application.startingUp_) {
    if (type == QtFatalMsg)
      Application.ReportNoWindowSystem(message);
    const bool platform =
        context.category != nullptr && std::string_view(context.category).starts_with("qt.qpa");
    if (platform && (type == QtWarningMsg || type == QtCriticalMsg))
      Application.platformReasons_.append(message.trimmed());
    return;
  }
  if (type == QtFatalMsg) {
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
  }
}

void TApplication::ReportNoWindowSystem(const QString& fatal) const {
  QString reason = platformReasons_.join(QStringLiteral("; "));
  if (reason.isEmpty())
    reason = fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
  // Qt names no display then, which says nothing to the user.
  if (reason.startsWith(QStringLiteral("could not connect to display")) &&
      qEnvironmentVariableIsEmpty("DISPLAY"))
    reason = QStringLiteral("DISPLAY is not set");
  std::fprintf(stderr, "pathplot: cannot open the display (%s)\n",
               reason.toLocal8Bit().constData());
  std::fflush(stderr);
  // Qt is half built here: none of its clean-up may run, and its abort must not come.
  std::_Exit(1);
}

void TApplication::MissingDefinition(const char* className) {
  if (!RequireDerivedFormResource)
    return;
  std::string name = className;
  if (const auto scope = name.rfind("::"); scope != std::string::npos)
    name.erase(0, scope + 2);
  throw EResNotFound("Form resource " + name +
                     " not found. For resourceless forms CreateNew constructor must be used."
                     " See the global variable RequireDerivedFormResource.");
}

void TApplication::FireOnCreate(TForm& form) {
  Application.Guard(&form, [&form] { emit form.OnCreate(&form); });
}

TForm& TApplication::AddForm(std::unique_ptr<TForm> form) {
  forms_.push_back(std::move(form));
  return *forms_.back();
}

void TApplication::MakeMainForm(TForm& form) {
  if (mainForm_ == nullptr)
    mainForm_ = &form;
}

void TApplication::Run() {
  if (mainForm_ != nullptr) {
    mainForm_->show();
    mainForm_->raise();
    mainForm_->activateWindow();
    QApplication::exec();
  }
  FreeComponents();
}

void TApplication::FreeComponents() {
  // The last created goes first, then the windowing layer.
  while (!forms_.empty())
    forms_.pop_back();
  mainForm_ = nullptr;
  qt_.reset();
}

void TApplication::Halt(int status) {
  HaltingProgram = true;
  FreeComponents();
  std::exit(status);
}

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
  AppNoExceptionMessages = true;
  Halt(0);
}

std::string TApplication::ApplicationTitle() const {
  if (!Title.empty())
    return Title;
  return TitleFromExecutable(QCoreApplication::applicationFilePath().toStdString());
}

void TApplication::ReportUnhandled() {
  if (AppHandlingException || HaltingProgram)
    Halt(0);
  HandleException(nullptr);
  Halt(217);
}

} // namespace pathplot
