#include "toolkit/navigation.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace pathplot {

namespace {

bool Unmodified(const TKeyStroke& key) {
  return !key.Shift && !key.Control && !key.Alt && !key.Meta;
}

} // namespace

void TNavigation::SetTabOrder(std::vector<TFocusable*> order) {
  order_ = std::move(order);
}

void TNavigation::Activated() {
  if (lastFocused_ != nullptr)
    lastFocused_->TakeFocus();
  else
    FocusNext(nullptr, true);
}

void TNavigation::FocusNext(const TFocusable* from, bool forward) {
  if (order_.empty())
    return;
  const auto at = std::find(order_.begin(), order_.end(), from);
  const auto count = static_cast<std::ptrdiff_t>(order_.size());
  std::ptrdiff_t next = 0;
  if (at != order_.end())
    next = ((at - order_.begin()) + (forward ? 1 : count - 1)) % count;
  order_[static_cast<std::size_t>(next)]->TakeFocus();
}

bool TNavigation::KeyDown(TFocusable& control, const TKeyStroke& key) {
  switch (key.Key) {
  case TKey::Tab:
    // Shift turns it back; with Control or Alt it belongs to no one.
    if (!key.Control && !key.Alt)
      FocusNext(&control, !key.Shift);
    return true;
  case TKey::Right:
  case TKey::Down:
  case TKey::Left:
  case TKey::Up:
    if (Unmodified(key))
      FocusNext(&control, key.Key == TKey::Right || key.Key == TKey::Down);
    return true;
  case TKey::Enter:
    // The focused button is the default one, so Enter presses it; with a modifier, nothing.
    if (Unmodified(key) && !key.Repeat) {
      enterDown_ = &control;
      control.ShowDown(true);
    }
    return true;
  case TKey::Other:
    break;
  }
  return false;
}

bool TNavigation::KeyUp(TFocusable& control, const TKeyStroke& key) {
  if (key.Key != TKey::Enter)
    return false;
  // Only where the key also went down: not after the focus came here with the key held.
  if (!key.Repeat && enterDown_ == &control) {
    enterDown_ = nullptr;
    control.ShowDown(false);
    control.Press();
  }
  return true;
}

void TNavigation::FocusEntered(TFocusable& control) {
  lastFocused_ = &control;
  control.ShowDefault(true);
}

void TNavigation::FocusLeft(TFocusable& control) {
  // A press that began here does not follow the focus elsewhere.
  if (enterDown_ == &control) {
    enterDown_ = nullptr;
    control.ShowDown(false);
  }
  control.ShowDefault(false);
}

} // namespace pathplot
