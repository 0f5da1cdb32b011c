#include "toolkit/application.h"

#include "toolkit/dialog.h"
#include "toolkit/forms.h"
#include "toolkit/session.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

namespace pathplot {

bool RequireDerivedFormResource = false;
TApplication Application;

namespace {

// Every event that Qt delivers passes here: a failure must never go on unwinding through Qt.
class TGuardedApplication : public QApplication {
public:
  TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      Application.HandleException(receiver);
      return true;
    }
  }
};

[[noreturn]] void Print(const std::string& name, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", name.c_str(), std::strerror(errno));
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

void TApplication::Initialize(int argc, char** argv, TProgramText text) {
  text_ = std::move(text);
  if (text_.Name.empty()) {
    std::error_code error;
    text_.Name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
  }
  programName_ = text_.Name;
  programOnly_[0] = programName_.data();
  if (argc > 0) {
    argc_ = argc;
    argv_ = argv;
  }
  ReadArguments();
  // Sizes and places are device pixels: nothing may be scaled for the screen's resolution.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  SettleSessionEnvironment();
  qInstallMessageHandler(QtMessage);
  startingUp_ = true;
  {
    const TNoRuntimeFolder noRuntimeFolder;
    qt_ = std::make_unique<TGuardedApplication>(argc_, argv_);
  }
  startingUp_ = false;
  platformReasons_.clear();
  LoadIcon();
}

void TApplication::LoadIcon() {
  QIcon icon;
  const QDir group(QStringLiteral(":/MAINICON"));
  for (const QString& image : group.entryList(QDir::Files))
    icon.addFile(group.filePath(image));
  if (!icon.isNull())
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
      Print(text_.Name, text_.Help);
    if (argument == "--version")
      Print(text_.Name, text_.Version);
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
  if (type == QtWarningMsg && AnnouncesLostDisplay(message)) {
    std::fprintf(stderr, "%s: lost the display (%s)\n", Application.text_.Name.c_str(),
                 message.section(QLatin1Char('\n'), 0, 0).trimmed().toLocal8Bit().constData());
    std::fflush(stderr);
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
  std::fprintf(stderr, "%s: cannot open the display (%s)\n", text_.Name.c_str(),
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
