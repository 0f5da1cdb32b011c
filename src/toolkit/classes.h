// The roots of what the toolkit builds: objects, named components, controls and their events.
#pragma once

#include "canvas/canvas.h"

#include <functional>
#include <string>

namespace pathplot {

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event handler: called with the object whose event fired.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A part of a form that its stored definition names.
class TComponent : public TObject {
public:
  std::string Name;
};

// A component with a place in its form's client area, in pixels.
class TControl : public TComponent {
public:
  virtual TRect BoundsRect() const = 0;
  virtual void SetBoundsRect(const TRect& bounds) = 0;
  // Whether Tab and the arrow keys reach it.
  virtual bool TabStop() const { return false; }
};

} // namespace pathplot
