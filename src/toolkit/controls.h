// The controls that forms are built of: push buttons and the image control.
#pragma once

#include "canvas/canvas.h"
#include "toolkit/classes.h"
#include "toolkit/graphics.h"
#include "toolkit/navigation.h"

#include <memory>
#include <string>

namespace pathplot {

class TForm;

// A push button that the focus makes the default button. Space presses it on release; Enter
// without a modifier presses it on release, if the key also went down on it; the arrow keys move
// the focus like Tab and Shift+Tab (the form's TNavigation has these rules). Every press, of the
// mouse, a key or Press, fires OnClick.
class TButton : public TControl, public TFocusable {
public:
  explicit TButton(TForm& parent);
  ~TButton() override;

  TRect BoundsRect() const override;
  void SetBoundsRect(const TRect& bounds) override;
  bool TabStop() const override { return true; }
  std::string Caption() const;
  void SetCaption(const std::string& caption);

  TNotifyEvent OnClick;

  // The control as the windowing layer has it.
  class Native;
  Native& Handle() const { return *native_; }

private:
  // What the form's keyboard rules ask of the button, the windowing layer's way.
  void TakeFocus() override;
  void ShowDefault(bool on) override;
  void ShowDown(bool down) override;
  void Press() override;

  std::unique_ptr<Native> native_;
};

// Shows its raster one to one from its top-left corner. The raster comes into being on the first
// use of the canvas.
class TImage : public TControl {
public:
  explicit TImage(TForm& parent);
  ~TImage() override;

  TRect BoundsRect() const override;
  void SetBoundsRect(const TRect& bounds) override;

  TCanvas* Canvas();
  // The raster, or null before the canvas was first used.
  const TBitmap* Picture() const { return bitmap_.get(); }

  class Native;
  Native& Handle() const { return *native_; }

private:
  // Asks for a repaint of the raster; many requests before it comes make one repaint.
  void Invalidate();

  std::unique_ptr<Native> native_;
  std::unique_ptr<TBitmap> bitmap_;
  std::unique_ptr<TCanvas> canvas_;
};

// Shows the wait cursor over the program's windows for as long as it lives. The change reaches the
// screen at once, also while the command that holds it keeps the event loop from running.
class TWaitCursor {
public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace pathplot
