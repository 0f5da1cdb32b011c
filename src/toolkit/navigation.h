// How the keyboard and the focus work on a form, the same over every windowing layer: the tab
// order, Tab and the arrow keys moving the focus, Enter pressing on release, the focus making the
// default button, the first control taking the focus. A windowing layer turns its own key and
// focus events into these terms and does what the rules ask of its controls; Space and the mouse
// stay with its native button, which presses on release as these rules do.
#pragma once

#include <vector>

namespace pathplot {

// The keys that the rules know; every other key is Other.
enum class TKey { Tab, Left, Right, Up, Down, Enter, Other };

struct TKeyStroke {
  TKey Key = TKey::Other;
  bool Shift = false;
  bool Control = false;
  bool Alt = false;
  // Any other modifier the windowing layer knows (Meta, Super, a group switch).
  bool Meta = false;
  // Sent again while the key is held down.
  bool Repeat = false;
};

// A control that Tab reaches, as the rules drive it; each windowing layer does these its own way.
class TFocusable {
public:
  // Gives it the keyboard focus; the windowing layer reports the change through FocusEntered and
  // FocusLeft, at once or later.
  virtual void TakeFocus() = 0;
  // Draws it with the emphasised border of the default button, or without.
  virtual void ShowDefault(bool on) = 0;
  // Draws it pushed in, or not.
  virtual void ShowDown(bool down) = 0;
  // Presses it, as a click does: its handler runs.
  virtual void Press() = 0;

protected:
  TFocusable() = default;
  TFocusable(const TFocusable&) = default;
  TFocusable& operator=(const TFocusable&) = default;
  ~TFocusable() = default;
};

// The rules of one form. The controls belong to the form, which outlives its rules' use of them.
class TNavigation {
public:
  // Tab and the arrow keys go through these controls in this order, wrapping at either end.
  void SetTabOrder(std::vector<TFocusable*> order);
  const std::vector<TFocusable*>& TabOrder() const { return order_; }

  // The window became active, or was first shown with no control focused: the control that last
  // had the focus gets it back; the first in tab order if none had it yet.
  void Activated();

  // A key went down or came up on `control`, which has the focus. True when the key is the rules':
  // the windowing layer then passes it on to no one, not even the native control.
  bool KeyDown(TFocusable& control, const TKeyStroke& key);
  bool KeyUp(TFocusable& control, const TKeyStroke& key);

  void FocusEntered(TFocusable& control);
  void FocusLeft(TFocusable& control);

private:
  // Moves the focus along the tab order, wrapping; from a control outside it, to the first.
  void FocusNext(const TFocusable* from, bool forward);

  std::vector<TFocusable*> order_;
  TFocusable* lastFocused_ = nullptr;
  // Enter went down on this control and has not come up.
  TFocusable* enterDown_ = nullptr;
};

} // namespace pathplot
