// The keyboard and focus rules of a form, over a windowing layer of three buttons that reports
// each focus change at once, as Qt and Windows do.
#include "toolkit/navigation.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pathplot {
namespace {

class TFakeWindow;

class TFakeButton final : public TFocusable {
public:
  TFakeButton(TFakeWindow& window, char name) : window_(window), Name(name) {}

  void TakeFocus() override;
  void ShowDefault(bool on) override { Default = on; }
  void ShowDown(bool down) override { Down = down; }
  void Press() override { ++Presses; }

private:
  TFakeWindow& window_;

public:
  const char Name;
  bool Default = false;
  bool Down = false;
  int Presses = 0;
};

class TFakeWindow {
public:
  TNavigation Rules;
  std::array<TFakeButton, 3> Buttons{{{*this, 'A'}, {*this, 'B'}, {*this, 'C'}}};
  TFakeButton* Focused = nullptr;
  // The keys that went down and that the rules left to the native button.
  std::string PassedOn;

  TFakeButton* Named(char name) {
    for (TFakeButton& button : Buttons)
      if (button.Name == name)
        return &button;
    return nullptr;
  }

  void Focus(TFakeButton* button) {
    if (Focused == button)
      return;
    if (Focused != nullptr)
      Rules.FocusLeft(*Focused);
    Focused = button;
    if (button != nullptr)
      Rules.FocusEntered(*button);
  }

  // One step: "Away" and "Back" take the activation away and give it back; any other is a key,
  // "[+|-][S-][C-][A-][M-]NAME[/r]": down (+), up (-) or both, with Shift, Control, Alt, Meta,
  // repeated (/r).
  void Step(std::string step) {
    if (step == "Away") {
      Focus(nullptr);
      return;
    }
    if (step == "Back") {
      Rules.Activated();
      return;
    }
    const bool down = step.front() != '-';
    const bool up = step.front() != '+';
    if (!down || !up)
      step.erase(0, 1);
    TKeyStroke key;
    for (; step.size() > 2 && step[1] == '-'; step.erase(0, 2)) {
      key.Shift = key.Shift || step[0] == 'S';
      key.Control = key.Control || step[0] == 'C';
      key.Alt = key.Alt || step[0] == 'A';
      key.Meta = key.Meta || step[0] == 'M';
    }
    if (step.ends_with("/r")) {
      key.Repeat = true;
      step.resize(step.size() - 2);
    }
    const std::array<std::pair<const char*, TKey>, 6> keys{{{"Tab", TKey::Tab},
                                                            {"Left", TKey::Left},
                                                            {"Right", TKey::Right},
                                                            {"Up", TKey::Up},
                                                            {"Down", TKey::Down},
                                                            {"Enter", TKey::Enter}}};
    for (const auto& [name, known] : keys)
      if (step == name)
        key.Key = known;
    ASSERT_NE(Focused, nullptr) << "a key with no control focused";
    if (down && !Rules.KeyDown(*Focused, key))
      PassedOn += (PassedOn.empty() ? "" : " ") + step;
    if (up && Focused != nullptr)
      (void)Rules.KeyUp(*Focused, key);
  }
};

void TFakeButton::TakeFocus() {
  window_.Focus(this);
}

struct TKeysCase {
  const char* keys;
  // The tab order, the control focused at the start ('-': none) and after the keys.
  const char* order;
  char start;
  char focused;
  // Presses of A, B and C; the control drawn pushed in ('-': none); the keys left to the button.
  const char* presses;
  char down;
  const char* passedOn;
};

TEST(Navigation, KeysMoveTheFocusAndPressTheFocusedButton) {
  const TKeysCase rows[] = {
      {"Tab", "ABC", 'A', 'B', "000", '-', ""},
      {"Tab", "ABC", 'C', 'A', "000", '-', ""},
      {"S-Tab", "ABC", 'A', 'C', "000", '-', ""},
      {"S-Tab", "ABC", 'B', 'A', "000", '-', ""},
      {"Tab Tab Tab", "ABC", 'B', 'B', "000", '-', ""},
      {"C-Tab", "ABC", 'A', 'A', "000", '-', ""},
      {"A-Tab", "ABC", 'A', 'A', "000", '-', ""},
      {"M-Tab", "ABC", 'A', 'B', "000", '-', ""},
      {"Right", "ABC", 'A', 'B', "000", '-', ""},
      {"Down", "ABC", 'C', 'A', "000", '-', ""},
      {"Left", "ABC", 'A', 'C', "000", '-', ""},
      {"Up", "ABC", 'B', 'A', "000", '-', ""},
      {"S-Right", "ABC", 'A', 'A', "000", '-', ""},
      {"C-Left", "ABC", 'A', 'A', "000", '-', ""},
      {"A-Down", "ABC", 'A', 'A', "000", '-', ""},
      {"M-Up", "ABC", 'A', 'A', "000", '-', ""},
      // The tab order, not the order the controls were made in; a control outside it goes to
      // the first.
      {"Tab", "CA", 'C', 'A', "000", '-', ""},
      {"Tab", "CA", 'A', 'C', "000", '-', ""},
      {"S-Tab", "CBA", 'B', 'C', "000", '-', ""},
      {"Tab", "CA", 'B', 'C', "000", '-', ""},
      {"S-Tab", "CA", 'B', 'C', "000", '-', ""},
      {"Enter", "ABC", 'B', 'B', "010", '-', ""},
      {"Tab Enter", "ABC", 'A', 'B', "010", '-', ""},
      {"Enter Enter", "ABC", 'C', 'C', "002", '-', ""},
      {"+Enter", "ABC", 'B', 'B', "000", 'B', ""},
      {"+Enter +Enter/r +Enter/r -Enter", "ABC", 'B', 'B', "010", '-', ""},
      {"+Enter -Enter/r +Enter/r -Enter", "ABC", 'B', 'B', "010", '-', ""},
      {"+Enter -Enter/r +Enter/r", "ABC", 'B', 'B', "000", 'B', ""},
      {"S-Enter", "ABC", 'B', 'B', "000", '-', ""},
      {"C-Enter", "ABC", 'B', 'B', "000", '-', ""},
      {"A-Enter", "ABC", 'B', 'B', "000", '-', ""},
      {"M-Enter", "ABC", 'B', 'B', "000", '-', ""},
      {"-Enter", "ABC", 'B', 'B', "000", '-', ""},
      // A press that began on one button does not follow the focus.
      {"+Enter Tab -Enter", "ABC", 'A', 'B', "000", '-', ""},
      {"+Enter Tab +Enter/r -Enter", "ABC", 'A', 'B', "000", '-', ""},
      {"+Enter Tab S-Tab -Enter", "ABC", 'A', 'A', "000", '-', ""},
      {"+Enter Away Back -Enter", "ABC", 'A', 'A', "000", '-', ""},
      {"Space Escape F1", "ABC", 'A', 'A', "000", '-', "Space Escape F1"},
      // The activation: the first in tab order the first time, then the one that had the focus.
      {"Back", "ABC", '-', 'A', "000", '-', ""},
      {"Back", "CA", '-', 'C', "000", '-', ""},
      {"Back", "", '-', '-', "000", '-', ""},
      {"Tab Away Back", "ABC", 'A', 'B', "000", '-', ""},
  };
  for (const TKeysCase& row : rows) {
    TFakeWindow window;
    std::vector<TFocusable*> order;
    for (const char* name = row.order; *name != '\0'; ++name)
      order.push_back(window.Named(*name));
    window.Rules.SetTabOrder(order);
    window.Focus(window.Named(row.start));
    std::istringstream steps(row.keys);
    for (std::string step; steps >> step;)
      window.Step(step);

    const std::string where = std::string(row.keys) + " in " + row.order + " from " + row.start;
    EXPECT_EQ(window.Focused, window.Named(row.focused)) << where;
    std::string presses;
    for (const TFakeButton& button : window.Buttons) {
      presses += static_cast<char>('0' + button.Presses);
      EXPECT_EQ(button.Default, &button == window.Focused)
          << where << ": the default-button look of " << button.Name << " follows the focus";
      EXPECT_EQ(button.Down, button.Name == row.down) << where << ": " << button.Name << " down";
    }
    EXPECT_EQ(presses, row.presses) << where;
    EXPECT_EQ(window.PassedOn, row.passedOn) << where;
  }
}

} // namespace
} // namespace pathplot
