// What the windowing layer finds in the process's environment when it starts, and what it says
// when the desktop goes away.
#pragma once

#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>

namespace pathplot {

// Settles what Qt would otherwise choose by the desktop it finds, before it starts:
// - With no platform chosen by the user (QT_QPA_PLATFORM unset or empty), X comes first, directly
//   or through XWayland, because only X lets a window open at its stored place; native Wayland
//   follows when a compositor is announced (WAYLAND_DISPLAY or WAYLAND_SOCKET). Qt's -platform
//   option still wins over this.
// - With no session bus (DBUS_SESSION_BUS_ADDRESS unset), D-Bus autolaunch is turned off: it
//   would start a bus daemon that outlives the program and write its address under HOME.
void SettleSessionEnvironment();

// While it lives, and only when XDG_RUNTIME_DIR is unset, a runtime folder that Qt looks into
// cannot be created: Qt would otherwise make /tmp/runtime-USER to look for one file in it. It
// points TMPDIR, from which Qt derives that folder, at a place where no folder can be made, and
// puts TMPDIR back when it ends. Hold it only while Qt starts, since temporary files need TMPDIR.
class TNoRuntimeFolder {
public:
  TNoRuntimeFolder();
  ~TNoRuntimeFolder();
  TNoRuntimeFolder(const TNoRuntimeFolder&) = delete;
  TNoRuntimeFolder& operator=(const TNoRuntimeFolder&) = delete;

private:
  bool active_ = false;
  std::optional<std::string> tmpdir_;
};

// The reason that the windowing layer could not start, in the user's terms, from the reasons
// that Qt's platforms gave in turn (each tried platform's own, joined by "; "). Qt names neither
// an unset DISPLAY nor the Wayland socket it tried: these are named here, with why they failed.
QString DescribeStartFailure(const QStringList& reasons);

// Whether a message of the windowing layer says that its connection to the display is lost (Qt
// ends the program right after it).
bool AnnouncesLostDisplay(QStringView message);

} // namespace pathplot
