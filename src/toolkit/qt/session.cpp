#include "toolkit/qt/session.h"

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

bool AnnouncesLostDisplay(QStringView message) {
  // Qt's words for it on X ("The X11 connection broke (error 1). ...") and on Wayland ("The
  // Wayland connection broke. ...", "... experienced a fatal error: ...").
  return message.startsWith(u"The ") &&
         (message.contains(u" connection broke") ||
          message.contains(u" connection experienced a fatal error"));
}

} // namespace pathplot
