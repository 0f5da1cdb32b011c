#include "toolkit/qt/session.h"

#include <QDir>
#include <QtGlobal>

#include <cstdlib>

namespace pathplot {

void SettleSessionEnvironment() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
    qputenv("QT_QPA_PLATFORM", wayland ? "xcb;wayland" : "xcb");
  }
  if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

TNoRuntimeFolder::TNoRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    return;
  active_ = true;
  if (const char* tmpdir = std::getenv("TMPDIR"))
    tmpdir_ = tmpdir;
  // A process's folder of open files takes no new entry, whoever runs it.
  qputenv("TMPDIR", "/proc/self/fd");
}

TNoRuntimeFolder::~TNoRuntimeFolder() {
  if (!active_)
    return;
  if (tmpdir_)
    qputenv("TMPDIR", tmpdir_->c_str());
  else
    qunsetenv("TMPDIR");
}

namespace {

// The Wayland socket that libwayland tries, and why it failed: a descriptor handed over in
// WAYLAND_SOCKET, or WAYLAND_DISPLAY (wayland-0 by default), a name in XDG_RUNTIME_DIR unless it
// is a path. `error` is the system's reason, which counts unless the socket has no place.
QString WaylandSocketFailure(const QString& error) {
  if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
    return QStringLiteral("Wayland socket WAYLAND_SOCKET=%1: %2")
        .arg(qEnvironmentVariable("WAYLAND_SOCKET"), error);
  QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (name.isEmpty())
    name = QStringLiteral("wayland-0");
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(name))
    return QStringLiteral("Wayland socket %1: %2").arg(name, error);
  if (runtime.isEmpty())
    return QStringLiteral("Wayland socket %1: XDG_RUNTIME_DIR is not set").arg(name);
  return QStringLiteral("Wayland socket %1: %2").arg(QDir(runtime).filePath(name), error);
}

} // namespace

QString DescribeStartFailure(const QStringList& reasons) {
  QStringList described;
  for (const QString& reason : reasons) {
    // Qt's words, with the system's reason in brackets.
    static const QString kWayland = QStringLiteral("Failed to create wl_display (");
    if (reason == QStringLiteral("could not connect to display") &&
        qEnvironmentVariableIsEmpty("DISPLAY"))
      described.append(QStringLiteral("DISPLAY is not set"));
    else if (reason.startsWith(kWayland) && reason.endsWith(QLatin1Char(')')))
      described.append(WaylandSocketFailure(reason.mid(kWayland.size()).chopped(1)));
    else
      described.append(reason);
  }
  return described.join(QStringLiteral("; "));
}

bool AnnouncesLostDisplay(QStringView message) {
  // Qt's words for it on X ("The X11 connection broke (error 1). ...") and on Wayland ("The
  // Wayland connection broke. ...", "... experienced a fatal error: ...").
  return message.startsWith(u"The ") &&
         (message.contains(u" connection broke") ||
          message.contains(u" connection experienced a fatal error"));
}

} // namespace pathplot
