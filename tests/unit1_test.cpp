// The main window as a user meets it: layout, keyboard, and the clearing command.
#include "main_window.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <sys/file.h>

namespace pathplot {
namespace {

using testing::ClickAnsweringDialog;
using testing::ClickCount;
using testing::CountPixels;
using testing::MainWindow;
using testing::PixelAt;
using testing::WriteInput;

// Colours without the alpha byte, which is why pixels taken from a grabbed image are masked with
// 0xFFFFFF before they are compared.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// Blackens the whole raster, as a plot covering everything would.
void Blacken() {
  TCanvas& canvas = *MainWindow().Image1->Canvas();
  // The brush belongs to the form's canvas and outlives this call, so it is put back.
  // ShowsTheRasterOneToOne relies on that when it fills a white rectangle right afterwards.
  const TColor brush = canvas.Brush.Color;
  canvas.Brush.Color = clBlack;
  canvas.FillRect({0, 0, 800, 600});
  canvas.Brush.Color = brush;
}

TEST(MainWindow, OpensAsStored) {
  TForm1& form = MainWindow();
  QWidget& window = form.Handle();
  TButton::Native& button1 = form.Button1->Handle();
  TButton::Native& button2 = form.Button2->Handle();
  EXPECT_EQ(window.windowTitle(), "Form1");
  EXPECT_EQ(window.pos(), QPoint(343, 28));
  EXPECT_EQ(window.size(), QSize(801, 647));
  EXPECT_EQ(window.font().pixelSize(), 12);
  EXPECT_EQ(form.Image1->Handle().geometry(), QRect(0, 0, 800, 600));
  EXPECT_EQ(button1.geometry(), QRect(16, 616, 75, 25));
  EXPECT_EQ(button2.geometry(), QRect(112, 616, 75, 25));
  EXPECT_EQ(button1.text(), "vykresli");
  EXPECT_EQ(button2.text(), "premaz");
  // The Tab order runs from the first button to the second; the image stays out of it because it
  // takes no focus.
  EXPECT_EQ(button1.nextInFocusChain(), &button2);
  EXPECT_EQ(form.Image1->Handle().focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(window.focusWidget(), &button1);
  EXPECT_TRUE(button1.isDefault());
  EXPECT_FALSE(button2.isDefault());
  EXPECT_FALSE(window.isWindowModified());
  // The right edge is exclusive, so it equals the width of 801.
  EXPECT_EQ(form.ClientRect().Right, 801);
}

TEST(MainWindow, SurfaceIsWhiteBeforeTheFirstFrame) {
  ASSERT_NE(MainWindow().Image1->Picture(), nullptr);
  EXPECT_EQ(testing::Raster().size(), QSize(800, 600));
  EXPECT_EQ(CountPixels(kWhite), 800 * 600);
}

TEST(MainWindow, ShowsTheRasterOneToOne) {
  Blacken();
  // Painted with the brush that Blacken restored, hence white on black.
  MainWindow().Image1->Canvas()->FillRect({10, 20, 30, 40});
  const QImage shown = MainWindow().Handle().grab().toImage();
  // The rectangle includes its left and top edges and excludes its right and bottom ones. So (10,
  // 20) and (29, 39) are its first and last white pixels, and their diagonal neighbours (9, 19)
  // and (30, 40) stay black. A shift or scaling by one pixel would fail here.
  EXPECT_EQ(shown.pixel(9, 19) & 0xFFFFFF, kBlack);
  EXPECT_EQ(shown.pixel(10, 20) & 0xFFFFFF, kWhite);
  EXPECT_EQ(shown.pixel(29, 39) & 0xFFFFFF, kWhite);
  EXPECT_EQ(shown.pixel(30, 40) & 0xFFFFFF, kBlack);
  EXPECT_EQ(shown.pixel(799, 599) & 0xFFFFFF, kBlack);
}

// One key press: where the focus starts, what is pressed, where the focus must end, and how many
// clicks each button must have received.
struct KeyCase {
  const char* name;
  bool startOnButton2;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool focusOnButton2After;
  int button1Clicks;
  int button2Clicks;
};

class Keyboard : public ::testing::TestWithParam<KeyCase> {};

// Checks both buttons after each key, so a key that moves the focus and also clicks, or clicks the
// wrong button, fails.
TEST_P(Keyboard, MovesTheFocusOrPressesTheFocusedButton) {
  const KeyCase& c = GetParam();
  TForm1& form = MainWindow();
  TButton::Native* start = &(c.startOnButton2 ? form.Button2 : form.Button1)->Handle();
  // The focus is set explicitly because an earlier test or row may have left it on the other
  // button.
  start->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(form.Handle().focusWidget(), start);
  // The counters are made after the focus is set, so that only the key under test can be counted.
  const ClickCount button1(*form.Button1);
  const ClickCount button2(*form.Button2);

  QTest::keyClick(start, c.key, c.modifiers);

  TButton::Native* focused = &(c.focusOnButton2After ? form.Button2 : form.Button1)->Handle();
  TButton::Native* other = &(c.focusOnButton2After ? form.Button1 : form.Button2)->Handle();
  EXPECT_EQ(form.Handle().focusWidget(), focused);
  EXPECT_TRUE(focused->isDefault()) << "the default-button look follows the focus";
  EXPECT_FALSE(other->isDefault());
  EXPECT_EQ(button1.count(), c.button1Clicks);
  EXPECT_EQ(button2.count(), c.button2Clicks);
}

// With two buttons, a step either way ends on the other one: both Right and Left from the first
// lead to the second. Enter clicks only without Shift or Ctrl, and the keypad's Enter carries its
// own modifier, which must not stop it.
INSTANTIATE_TEST_SUITE_P(
    Table, Keyboard,
    ::testing::Values(KeyCase{"Tab", false, Qt::Key_Tab, Qt::NoModifier, true, 0, 0},
                      KeyCase{"TabWraps", true, Qt::Key_Tab, Qt::NoModifier, false, 0, 0},
                      KeyCase{"ShiftTab", false, Qt::Key_Backtab, Qt::ShiftModifier, true, 0, 0},
                      KeyCase{"ShiftTabBack", true, Qt::Key_Backtab, Qt::ShiftModifier, false, 0,
                              0},
                      KeyCase{"Right", false, Qt::Key_Right, Qt::NoModifier, true, 0, 0},
                      KeyCase{"Down", false, Qt::Key_Down, Qt::NoModifier, true, 0, 0},
                      KeyCase{"RightWraps", true, Qt::Key_Right, Qt::NoModifier, false, 0, 0},
                      KeyCase{"Left", false, Qt::Key_Left, Qt::NoModifier, true, 0, 0},
                      KeyCase{"Up", true, Qt::Key_Up, Qt::NoModifier, false, 0, 0},
                      KeyCase{"SpaceOnButton1", false, Qt::Key_Space, Qt::NoModifier, false, 1, 0},
                      KeyCase{"SpaceOnButton2", true, Qt::Key_Space, Qt::NoModifier, true, 0, 1},
                      KeyCase{"EnterOnButton1", false, Qt::Key_Return, Qt::NoModifier, false, 1, 0},
                      KeyCase{"EnterOnButton2", true, Qt::Key_Return, Qt::NoModifier, true, 0, 1},
                      KeyCase{"KeypadEnter", true, Qt::Key_Enter, Qt::KeypadModifier, true, 0, 1},
                      KeyCase{"ShiftEnter", false, Qt::Key_Return, Qt::ShiftModifier, false, 0, 0},
                      KeyCase{"CtrlEnter", true, Qt::Key_Return, Qt::ControlModifier, true, 0, 0},
                      KeyCase{"Escape", false, Qt::Key_Escape, Qt::NoModifier, false, 0, 0},
                      KeyCase{"F1", true, Qt::Key_F1, Qt::NoModifier, true, 0, 0},
                      KeyCase{"CtrlTab", false, Qt::Key_Tab, Qt::ControlModifier, false, 0, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& row) { return row.param.name; });

TEST(MainWindow, EnterActsOnReleaseOnlyWhenItWentDownOnTheButton) {
  TForm1& form = MainWindow();
  form.Button1->Handle().setFocus(Qt::OtherFocusReason);
  const ClickCount button1(*form.Button1);
  const ClickCount button2(*form.Button2);

  // Only the press is sent, so the key is still down when the count is checked.
  QTest::keyPress(&form.Button1->Handle(), Qt::Key_Return);
  EXPECT_EQ(button1.count(), 0) << "nothing happens before the key is released";
  // Moves the focus while Enter is held, so the release below reaches a button that never saw the
  // press. Neither button may then click.
  QTest::keyClick(&form.Button1->Handle(), Qt::Key_Tab);
  QTest::keyRelease(&form.Button2->Handle(), Qt::Key_Return);
  EXPECT_EQ(button1.count(), 0);
  EXPECT_EQ(button2.count(), 0) << "the key did not go down on premaz";
}

TEST(MainWindow, MouseClickOnAButtonFocusesAndPressesIt) {
  TForm1& form = MainWindow();
  form.Button1->Handle().setFocus(Qt::OtherFocusReason);
  const ClickCount button2(*form.Button2);
  QTest::mouseClick(&form.Button2->Handle(), Qt::LeftButton);
  EXPECT_EQ(button2.count(), 1);
  EXPECT_EQ(form.Handle().focusWidget(), &form.Button2->Handle());
}

TEST(MainWindow, MouseClickOnTheSurfaceOrBackgroundDoesNothing) {
  TForm1& form = MainWindow();
  form.Button1->Handle().setFocus(Qt::OtherFocusReason);
  // On a black raster an accidental clearing would be seen, which a white one would hide.
  Blacken();
  const ClickCount button1(*form.Button1);
  const ClickCount button2(*form.Button2);
  // The first point is in the middle of the image. The second is below it, since the image ends at
  // y = 600, and to the right of both buttons, the last of which ends before x = 187.
  QTest::mouseClick(&form.Image1->Handle(), Qt::LeftButton, {}, QPoint(400, 300));
  QTest::mouseClick(&form.Handle(), Qt::LeftButton, {}, QPoint(400, 630));
  EXPECT_EQ(form.Handle().focusWidget(), &form.Button1->Handle());
  EXPECT_EQ(button1.count() + button2.count(), 0);
  EXPECT_EQ(CountPixels(kBlack), 800 * 600);
}

TEST(MainWindow, PremazWhitensTheWholeSurface) {
  Blacken();
  QTest::mouseClick(&MainWindow().Button2->Handle(), Qt::LeftButton);
  EXPECT_EQ(CountPixels(kWhite), 800 * 600);
}

// The clearing covers the part of the raster inside the client area, so what a smaller window cuts
// off must keep its pixels.
TEST(MainWindow, PremazOnAShrunkWindowWhitensOnlyTheClientArea) {
  TForm1& form = MainWindow();
  Blacken();
  form.Handle().resize(300, 200);
  form.Button2->Handle().setFocus(Qt::OtherFocusReason);
  // At this size the button, at y = 616, lies outside the window, so it is pressed by keyboard
  // instead of by mouse.
  QTest::keyClick(&form.Button2->Handle(), Qt::Key_Space);
  // Gives the window its stored size back, which later tests count on.
  form.Handle().resize(801, 647);

  // The white area ends at x = 299 and y = 199, so the pixels one step to the right and one step
  // down must still be black.
  for (const auto& [x, y, expected] : {std::tuple{0, 0, kWhite},
                                       {299, 199, kWhite},
                                       {300, 199, kBlack},
                                       {299, 200, kBlack},
                                       {799, 599, kBlack}})
    EXPECT_EQ(PixelAt(x, y), expected) << x << "," << y;
  // The five points show where the edges are; the count of 60000 shows that nothing else was
  // cleared or missed.
  EXPECT_EQ(CountPixels(kWhite), 300 * 200);
}

TEST(MainWindow, ControlsKeepTheirPlacesWhenTheWindowIsResized) {
  TForm1& form = MainWindow();
  form.Handle().resize(1200, 900);
  // Clears while the client area is larger than the raster, which must neither fail nor make the
  // raster grow.
  QTest::mouseClick(&form.Button2->Handle(), Qt::LeftButton);
  EXPECT_EQ(form.Image1->Handle().geometry(), QRect(0, 0, 800, 600));
  EXPECT_EQ(form.Button1->Handle().geometry(), QRect(16, 616, 75, 25));
  EXPECT_EQ(form.Button2->Handle().geometry(), QRect(112, 616, 75, 25));
  EXPECT_EQ(testing::Raster().size(), QSize(800, 600));
  form.Handle().resize(801, 647);
}

// Tests of the plotting command. Plots add up on one surface that outlasts a command, so each test
// begins by clearing it and reads the result from the raster.
class Vykresli : public ::testing::Test {
protected:
  void SetUp() override {
    MainWindow().Button1->Handle().setFocus(Qt::OtherFocusReason);
    // Clears through the window's own button; the check after it stops a test at once if the
    // surface is not clean, as pixel counts would then mean nothing.
    QTest::mouseClick(&MainWindow().Button2->Handle(), Qt::LeftButton);
    ASSERT_EQ(CountPixels(kWhite), 800 * 600);
  }
  void TearDown() override { WriteInput({}); }

  // Clicks the first button and returns the text of the dialog that came up, or an empty string if
  // there was none.
  static QString Plot() { return ClickAnsweringDialog(*MainWindow().Button1); }
  // The copy owns its pixels, so a picture taken before a plot does not change with it.
  static QImage Surface() { return testing::Raster().copy(); }
};

// The input's origin is the surface point (400, 300), so the line runs from x = 400 to 500 on row
// 300. A pen of width 3 covers rows 299 to 301, and the caps add one column at each end, giving
// 399 to 501.
TEST_F(Vykresli, DrawsTheHorizontalExampleAsAThreePixelRoundCappedStroke) {
  WriteInput("0 0\n100 0\n");
  EXPECT_EQ(Plot(), "");
  for (int y = 297; y <= 303; ++y)
    for (int x = 396; x <= 504; ++x) {
      const bool inside = y >= 299 && y <= 301 && x >= 399 && x <= 501;
      EXPECT_EQ(PixelAt(x, y), inside ? kBlack : kWhite) << x << "," << y;
    }
  // That is 3 rows of 103 columns, or 309 pixels. Counting the whole surface also catches stray
  // pixels outside the area looked at above.
  EXPECT_EQ(CountPixels(kBlack), 3 * 103);
  const TCanvas& canvas = *MainWindow().Image1->Canvas();
  EXPECT_EQ(canvas.Pen.Width, 3);
  EXPECT_EQ(canvas.Pen.Color, clBlack);
  EXPECT_EQ(canvas.Brush.Color, clWhite);
}

// The y axis points up, so the two points are the corners (0, 0) and (799, 599) of the surface,
// and the line crosses all of it.
TEST_F(Vykresli, ShowsTheWholePlotOnTheScreenAfterTheCommand) {
  WriteInput("-400 300\n399 -299\n");
  Plot();
  // Lets the event loop run for a moment, so that any queued repaint is done.
  QTest::qWait(20);
  // Image comparison takes the pixel format into account, hence the conversion before the two are
  // compared.
  const QImage shown = MainWindow()
                           .Handle()
                           .grab(QRect(0, 0, 800, 600))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(shown, testing::Raster());
}

// A single point has no second one to draw a line to, so it leaves no dot, and an empty file is no
// error.
TEST_F(Vykresli, DrawsNothingForNoPointOrOnePoint) {
  for (const char* content : {"", "5 5\n"}) {
    WriteInput(content);
    EXPECT_EQ(Plot(), "") << content;
    EXPECT_EQ(CountPixels(kWhite), 800 * 600) << content;
  }
}

TEST_F(Vykresli, AccumulatesPlotsAndRepeatsIdempotently) {
  WriteInput("-100 0\n100 0\n");
  Plot();
  const QImage first = Surface();
  Plot();
  EXPECT_EQ(Surface(), first) << "the same file twice looks like once";
  WriteInput("0 -100\n0 100\n");
  Plot();
  // Looks at the left end of the first plot and the top end of the second, so a plot that wiped
  // out the one before it would fail.
  EXPECT_EQ(PixelAt(300, 300), kBlack);
  EXPECT_EQ(PixelAt(400, 200), kBlack);
  // Each line is 200 long and, with its caps, covers 203 by 3 pixels, or 609. They cross in a
  // square of 3 by 3 that would be counted twice, so 1218 less 9 leaves 1209.
  EXPECT_EQ(CountPixels(kBlack), 3 * 203 * 2 - 9);
}

TEST_F(Vykresli, AFailedReadDrawsNothingAndFreesTheFile) {
  WriteInput("-100 0\n100 0\n");
  Plot();
  const QImage before = Surface();
  // Two good points come before the bad line, so a command that drew while still reading would
  // leave a stroke behind.
  WriteInput("0 0\n50 50\n1 x\n");
  EXPECT_EQ(Plot(), "Invalid input.\n\nPress OK to ignore and risk data corruption.\n"
                    "Press Cancel to kill the program.");
  EXPECT_EQ(Surface(), before);
  // The error code must be cleared once the failure has been reported, or it could still stand
  // when the next command starts.
  EXPECT_EQ(InOutRes, 0);

  QFile file(QStringLiteral("vstup.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // An exclusive lock is refused while another open handle holds any lock on the file. LOCK_NB
  // makes that a failure at once instead of a wait.
  EXPECT_EQ(::flock(file.handle(), LOCK_EX | LOCK_NB), 0) << "the file is closed again";
  file.close();

  WriteInput("0 -100\n0 100\n");
  EXPECT_EQ(Plot(), "") << "the next command starts clean";
  // The surface point of (0, 50), halfway up the new line, which the earlier horizontal one does
  // not touch.
  EXPECT_EQ(PixelAt(400, 250), kBlack);
}

TEST_F(Vykresli, AMissingFileLeavesSurfaceAndCanvasAlone) {
  WriteInput("-100 0\n100 0\n");
  Plot();
  const QImage before = Surface();
  ASSERT_TRUE(QFile::remove(QStringLiteral("vstup.txt")));
  EXPECT_TRUE(Plot().startsWith("File not found.\n\n"));
  EXPECT_EQ(Surface(), before);
}

// The wait cursor is for the command alone: a failure's dialog comes with the usual cursor, and no
// way out leaves the wait cursor behind.
TEST_F(Vykresli, LeavesTheWaitCursorBeforeAnyDialog) {
  // A row gives the input and whether a dialog must follow: a good file, a bad second line, and no
  // file at all.
  struct Case {
    const char* content; // null: no "vstup.txt"
    bool fails;
  };
  for (const Case c : {Case{"0 0\n5 5\n", false}, Case{"0 0\n1 x\n", true}, Case{nullptr, true}}) {
    if (c.content != nullptr)
      WriteInput(c.content);
    else
      ASSERT_TRUE(QFile::remove(QStringLiteral("vstup.txt")));
    int dialogs = 0;
    bool waitingAtDialog = false;
    QTimer poll;
    poll.setInterval(5);
    // The click below does not return while a dialog is open, so the dialog is watched and
    // answered from a timer.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++dialogs;
        // Read before the dialog is answered, as the cursor after it has closed would say nothing
        // about what the user saw. The override cursor is null when the usual cursor is showing.
        waitingAtDialog = QGuiApplication::overrideCursor() != nullptr;
        QTest::keyClick(box, Qt::Key_Return);
      }
    });
    poll.start();
    QTest::mouseClick(&MainWindow().Button1->Handle(), Qt::LeftButton);
    const char* what = c.content != nullptr ? c.content : "(no file)";
    // Exactly one dialog for a failure and none otherwise; without this count the cursor check
    // would pass even if no dialog had come up.
    EXPECT_EQ(dialogs, c.fails ? 1 : 0) << what;
    EXPECT_FALSE(waitingAtDialog) << what;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << what;
  }
}

TEST_F(Vykresli, ClipsSegmentsFarOutsideTheSurface) {
  // (-1400, 0) and (1400, 0) are surface points (-1000, 300) and (1800, 300).
  WriteInput("-1400 0\n1400 0\n-2147483648 5000\n2147483647 5000\n");
  EXPECT_EQ(Plot(), "");
  // Only the three rows around y = 300 may be black. A line from the second point to the third
  // would climb 5000 over some 2.1 billion columns, less than a hundredth of a pixel within the
  // surface, so it would stay on those rows. The last two points lie at y = -4700, far above the
  // surface, and the x of the last one, 2147483647 + 400, no longer fits in 32 bits.
  EXPECT_EQ(CountPixels(kBlack), 3 * 800);
  EXPECT_EQ(PixelAt(0, 299), kBlack);
  EXPECT_EQ(PixelAt(799, 301), kBlack);
}

// The command-line program and the window must draw the same picture from the same file, pixel by
// pixel.
TEST_F(Vykresli, PathplotCheckRendersThePictureTheWindowShows) {
  // Mixes points beyond the edges with a fraction, exponents and an empty line, so that both
  // reading and clipping are compared.
  const QByteArray content = "-450 0\n0 350\n450 -5.5\n1e2 -1e2\n\n-2000 -2000\n";
  WriteInput(content);
  Plot();

  QProcess check;
  check.start(QStringLiteral(PATHPLOT_CHECK_PATH),
              {QStringLiteral("--png"), QStringLiteral("plot.png"), QStringLiteral("vstup.txt")});
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
  const QImage png(QStringLiteral("plot.png"));
  ASSERT_EQ(png.size(), QSize(800, 600));
  // Brought to the raster's format first, since a PNG may be loaded in another one and would then
  // compare as different.
  EXPECT_EQ(png.convertToFormat(QImage::Format_RGB888), testing::Raster());
}

// The first line is good and the second is not, so the program must have read the file to its end
// before it writes a picture.
TEST_F(Vykresli, PathplotCheckWritesNoPictureForABadFile) {
  WriteInput("1 2\nx 3\n");
  QProcess check;
  check.start(QStringLiteral(PATHPLOT_CHECK_PATH),
              {QStringLiteral("--png"), QStringLiteral("bad.png"), QStringLiteral("vstup.txt")});
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.exitCode(), 1);
  EXPECT_EQ(check.readAllStandardError(),
            "vstup.txt:2:1: Invalid input (I/O error 106)\n 2 | x 3\n   | ^\n");
  // This picture has a name of its own, so the plot.png written by the test above cannot be
  // mistaken for it.
  EXPECT_FALSE(QFile::exists(QStringLiteral("bad.png")));
}

} // namespace
} // namespace pathplot
