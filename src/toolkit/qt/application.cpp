#include "toolkit/application.h"

#include "toolkit/dialog.h"
#include "toolkit/forms.h"
#include "toolkit/qt/session.h"
#include "toolkit/qt/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pathplot {

namespace {

// Every event that Qt delivers passes here: a failure must never go on unwinding through Qt.
class TGuardedApplication : public QApplication {
public:
  TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      Application.HandleException(nullptr);
      return true;
    }
  }
};

} // namespace

class TApplication::Native {
public:
  explicit Native(const TProgramText& text) : text_(text) {}

  static void QtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
  [[noreturn]] void ReportNoWindowSystem(const QString& fatal) const;
  static void LoadIcon();

  const TProgramText& text_;
  // Qt keeps both for its whole life.
  std::string programName_;
  char* programOnly_[2] = {nullptr, nullptr};
  int argc_ = 1;
  char** argv_ = programOnly_;
  // While the windowing layer starts: its platform's own reasons, for the report of a failure.
  bool startingUp_ = false;
  QStringList platformReasons_;
  // Qt's Wayland platform may say that its connection broke from two threads before it ends the
  // process: the user is told once.
  std::atomic<bool> lostDisplayTold_ = false;
  std::unique_ptr<QApplication> qt_;
};

TApplication::TApplication() = default;
// Reached with forms or Qt still alive only when a program left main without Run or Halt. Qt's
// own globals are gone by then, so what is left goes to the operating system undestroyed.
TApplication::~TApplication() {
  for (auto& form : forms_)
    (void)form.release();
  if (native_)
    (void)native_->qt_.release();
}

void TApplication::Initialize(int argc, char** argv, TProgramText text) {
  text_ = std::move(text);
  if (text_.Name.empty()) {
    std::error_code error;
    text_.Name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
  }
  native_ = std::make_unique<Native>(text_);
  Native& native = *native_;
  // Qt names the application after argv[0], and after it the X client leader and the WM_CLASS by
  // which a desktop's taskbar knows the program: the application title, whatever the caller put
  // in argv[0].
  std::error_code error;
  const std::string executable =
      std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
  native.programName_ =
      Title.empty() ? TitleFromExecutable(executable.empty() ? text_.Name : executable) : Title;
  native.programOnly_[0] = native.programName_.data();
  if (argc > 0) {
    native.argc_ = ReadArguments(argc, argv);
    argv[0] = native.programName_.data();
    native.argv_ = argv;
  }
  // Sizes and places are device pixels: nothing may be scaled for the screen's resolution.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  SettleSessionEnvironment();
  qInstallMessageHandler(Native::QtMessage);
  native.startingUp_ = true;
  {
    const TNoRuntimeFolder noRuntimeFolder;
    native.qt_ = std::make_unique<TGuardedApplication>(native.argc_, native.argv_);
  }
  native.startingUp_ = false;
  native.platformReasons_.clear();
  Native::LoadIcon();
}

void TApplication::Native::LoadIcon() {
  QIcon icon;
  const QDir group(QStringLiteral(":/MAINICON"));
  for (const QString& image : group.entryList(QDir::Files))
    icon.addFile(group.filePath(image));
  if (!icon.isNull())
    QApplication::setWindowIcon(icon);
}

// A GUI program talks to its user through its window and its error dialog only. What Qt says
// while the window system starts is kept: if the start fails, it is the reason.
void TApplication::Native::QtMessage(QtMsgType type, const QMessageLogContext& context,
                                     const QString& message) {
  if (Application.native_->startingUp_) {
    if (type == QtFatalMsg)
      Application.native_->ReportNoWindowSystem(message);
    // The Wayland platform gives its reason without a category.
    const bool platform =
        (context.category != nullptr && std::string_view(context.category).starts_with("qt.qpa")) ||
        message.startsWith(QStringLiteral("Failed to create wl_display"));
    if (platform && (type == QtWarningMsg || type == QtCriticalMsg))
      Application.native_->platformReasons_.append(message.trimmed());
    return;
  }
  if (type == QtWarningMsg && AnnouncesLostDisplay(message) &&
      !Application.native_->lostDisplayTold_.exchange(true)) {
    std::fprintf(stderr, "%s: lost the display (%s)\n", Application.text_.Name.c_str(),
                 message.section(QLatin1Char('\n'), 0, 0).trimmed().toLocal8Bit().constData());
    std::fflush(stderr);
  }
  if (type == QtFatalMsg) {
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
  }
}

void TApplication::Native::ReportNoWindowSystem(const QString& fatal) const {
  QString reason = DescribeStartFailure(platformReasons_);
  if (reason.isEmpty())
    reason = fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
  std::fprintf(stderr, "%s: cannot open the display (%s)\n", text_.Name.c_str(),
               reason.toLocal8Bit().constData());
  std::fflush(stderr);
  // Qt is half built here: none of its clean-up may run, and its abort must not come.
  std::_Exit(1);
}

std::optional<std::string> TApplication::FindFormResource(std::string_view className) {
  QFile resource(QStringLiteral(":/") +
                 QString::fromUtf8(className.data(), static_cast<qsizetype>(className.size())));
  if (!resource.open(QIODevice::ReadOnly))
    return std::nullopt;
  return resource.readAll().toStdString();
}

void TApplication::Run() {
  if (mainForm_ != nullptr) {
    QWidget& window = mainForm_->Handle();
    window.show();
    window.raise();
    window.activateWindow();
    QApplication::exec();
  }
  FreeComponents();
}

void TApplication::StopWindowing() {
  if (native_)
    native_->qt_.reset();
}

std::string TApplication::ArgumentsHelp() {
  return "Qt's own options, such as -platform offscreen, are taken; other arguments are ignored.\n";
}

std::string TApplication::ExecutableName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
}

} // namespace pathplot
