#include "toolkit/application.h"

#include "toolkit/dialog.h"
#include "toolkit/forms.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <new>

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

// A GUI program talks to its user through its window and its error dialog only.
void DiscardMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
  }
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

void TApplication::Initialize() {
  // Sizes and places are device pixels: nothing may be scaled for the screen's resolution.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qInstallMessageHandler(DiscardMessage);
  qt_ = std::make_unique<GuardedApplication>(argc_, argv_);
  InitResources();
  QIcon icon;
  for (int size : {256, 128, 64, 48, 32, 16})
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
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
