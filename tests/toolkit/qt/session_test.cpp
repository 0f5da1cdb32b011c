// What the application object settles in the environment before Qt starts, and the words by
// which it knows that the display has gone.
#include "toolkit/qt/session.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace pathplot {
namespace {

using Environment = std::map<std::string, std::optional<std::string>>;

// Keeps an unset variable (nullopt) apart from one set to an empty string, a difference that the
// cases for the bus address depend on.
std::optional<std::string> Get(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The inverse of Get: a value overwrites what is there, even with an empty string, and nullopt
// removes the variable. A value read by Get can therefore be put back exactly.
void Set(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

// Gives the named variables the values of a case, and puts the test's own back at the end.
class ScopedEnvironment {
public:
  // Each old value is read before the new one is written. Only the variables named here are
  // restored, so a test must name those the tested code may change, even if it merely wants them
  // unset.
  explicit ScopedEnvironment(const Environment& values) {
    for (const auto& [name, value] : values) {
      saved_[name] = Get(name);
      Set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_)
      Set(name, value);
  }
  // A copy would restore the same variables a second time, perhaps after another test had set
  // them.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  // Holds nullopt for a variable that was not set, so that the destructor removes it again.
  Environment saved_;
};

// Names a variable that must be absent, as opposed to leaving it out of the map, which would let
// the machine's own value through.
const std::optional<std::string> kUnset;

TEST(SettleSessionEnvironment, XFirstTheUsersPlatformWinsAndNoAutolaunchWithoutABus) {
  struct Case {
    const char* what;
    // Lists only what the case sets; the loop below unsets the rest.
    Environment before;
    std::optional<std::string> platform;
    std::optional<std::string> bus;
  };
  // Either Wayland variable adds "wayland" behind "xcb", and with neither the result is "xcb"
  // alone. An empty QT_QPA_PLATFORM counts as unset and is replaced, whereas an empty bus address
  // is kept as it is.
  const Case cases[] = {
      {"no desktop announced", {}, "xcb", "disabled:"},
      {"a compositor by name", {{"WAYLAND_DISPLAY", "wayland-1"}}, "xcb;wayland", "disabled:"},
      {"a compositor's socket handed over", {{"WAYLAND_SOCKET", "5"}}, "xcb;wayland", "disabled:"},
      {"an empty platform is none",
       {{"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", "wayland-1"}},
       "xcb;wayland",
       "disabled:"},
      {"the user's platform",
       {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}},
       "wayland",
       "disabled:"},
      {"the user's bus",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus"}},
       "xcb",
       "unix:path=/run/bus"},
      {"a bus set empty is the user's word", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, "xcb", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from all five variables unset, so the desktop on which the tests run cannot change a
    // result. The values of the case are then laid over this.
    Environment before = {{"QT_QPA_PLATFORM", kUnset},
                          {"WAYLAND_DISPLAY", kUnset},
                          {"WAYLAND_SOCKET", kUnset},
                          {"DISPLAY", kUnset},
                          {"DBUS_SESSION_BUS_ADDRESS", kUnset}};
    for (const auto& [name, value] : c.before)
      before[name] = value;
    // Both variables that are read back below are in the map, so whatever the call writes to them
    // is undone at the end of each round.
    const ScopedEnvironment environment(before);
    SettleSessionEnvironment();
    EXPECT_EQ(Get("QT_QPA_PLATFORM"), c.platform);
    EXPECT_EQ(Get("DBUS_SESSION_BUS_ADDRESS"), c.bus);
  }
}

// Without XDG_RUNTIME_DIR Qt falls back to a folder of its own making in the temporary directory.
// Each round asks Qt for the location while the object lives, once with TMPDIR set and once
// without.
TEST(NoRuntimeFolder, QtFindsNoRuntimeFolderAndMakesNoneWhileItLives) {
  const QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  for (const std::optional<std::string>& tmpdir :
       {std::optional(tmp.path().toStdString()), kUnset}) {
    SCOPED_TRACE(tmpdir.value_or("TMPDIR unset"));
    const ScopedEnvironment environment({{"XDG_RUNTIME_DIR", kUnset}, {"TMPDIR", tmpdir}});
    {
      // The inner block ends the object's life before TMPDIR is compared, so the check covers what
      // its destructor leaves behind, including the case where the variable was unset.
      const TNoRuntimeFolder noRuntimeFolder;
      EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QString());
    }
    EXPECT_EQ(Get("TMPDIR"), tmpdir);
    // Hidden entries are listed too, so a folder made under any name would be found.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
  }
}

TEST(NoRuntimeFolder, LeavesAUsersRuntimeFolderAlone) {
  const QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  // Qt accepts a runtime folder only if it belongs to the user and nobody else has access to it.
  ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // The temporary directory has a known value here, so the first check can tell that the object
  // leaves it alone when a runtime folder is given.
  const ScopedEnvironment environment(
      {{"XDG_RUNTIME_DIR", runtime.path().toStdString()}, {"TMPDIR", "/tmp"}});
  const TNoRuntimeFolder noRuntimeFolder;
  EXPECT_EQ(Get("TMPDIR"), "/tmp");
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), runtime.path());
}

// Qt names neither an unset DISPLAY nor the Wayland socket it tried; the reason does, and keeps
// every platform's reason in the order they were tried.
TEST(DescribeStartFailure, NamesWhatEachPlatformTriedAndWhyItFailed) {
  const QString noX = QStringLiteral("could not connect to display");
  const QString noWayland =
      QStringLiteral("Failed to create wl_display (No such file or directory)");
  // The socket in the expected text follows the environment. "wrong-0" with
  // XDG_RUNTIME_DIR=/run/user/7 gives /run/user/7/wrong-0, an absolute name stands as it is, and
  // no name gives wayland-0. WAYLAND_SOCKET goes before WAYLAND_DISPLAY. The words in brackets in
  // Qt's message become the cause, unless a relative name has no runtime folder to stand in. An
  // unknown reason passes through unchanged, and no reasons give an empty text.
  const struct {
    Environment environment;
    QStringList reasons;
    QString described;
  } cases[] = {
      {{}, {noX}, QStringLiteral("DISPLAY is not set")},
      {{{"DISPLAY", ":7"}},
       {QStringLiteral("could not connect to display :7")},
       QStringLiteral("could not connect to display :7")},
      {{{"WAYLAND_DISPLAY", "wrong-0"}, {"XDG_RUNTIME_DIR", "/run/user/7"}},
       {noX, noWayland},
       QStringLiteral("DISPLAY is not set; Wayland socket /run/user/7/wrong-0: No such file or "
                      "directory")},
      {{{"WAYLAND_DISPLAY", "/srv/way"}},
       {noWayland},
       QStringLiteral("Wayland socket /srv/way: No such file or directory")},
      {{{"WAYLAND_DISPLAY", "wrong-0"}},
       {noX, noWayland},
       QStringLiteral("DISPLAY is not set; Wayland socket wrong-0: XDG_RUNTIME_DIR is not set")},
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}},
       {noWayland},
       QStringLiteral("Wayland socket /run/user/7/wayland-0: No such file or directory")},
      {{{"WAYLAND_SOCKET", "9"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       {QStringLiteral("Failed to create wl_display (Bad file descriptor)")},
       QStringLiteral("Wayland socket WAYLAND_SOCKET=9: Bad file descriptor")},
      {{}, {QStringLiteral("EGL error")}, QStringLiteral("EGL error")},
      {{}, {}, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.described.toStdString());
    // The expected texts depend on these four variables, so those a case does not name must be
    // absent and not inherited.
    Environment environment = {{"DISPLAY", kUnset},
                               {"WAYLAND_DISPLAY", kUnset},
                               {"WAYLAND_SOCKET", kUnset},
                               {"XDG_RUNTIME_DIR", kUnset}};
    for (const auto& [name, value] : c.environment)
      environment[name] = value;
    const ScopedEnvironment scoped(environment);
    EXPECT_EQ(DescribeStartFailure(c.reasons), c.described);
  }
}

TEST(AnnouncesLostDisplay, QtsWordsForABrokenConnectionOnly) {
  // The lines turn on a connection that existed and was lost. Failing to connect at start, a
  // single X error and a painting warning must not count, since the first is reported otherwise
  // and the program can live through the others.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"The X11 connection broke (error 1). Did the X11 server die?", true},
      {u"The Wayland connection broke. Did the Wayland compositor die?", true},
      {u"The Wayland connection experienced a fatal error: Protocol error", true},
      {u"could not connect to display :0", false},
      {u"QXcbConnection: XCB error: 3 (BadWindow)", false},
      {u"QPainter::begin: Paint device returned engine == 0, type: 3", false},
      {u"", false},
  };
  for (const auto& [message, lost] : cases)
    EXPECT_EQ(AnnouncesLostDisplay(QStringView(message)), lost)
        << QString::fromUtf16(message).toStdString();
}

} // namespace
} // namespace pathplot
