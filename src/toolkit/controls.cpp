#include "toolkit/controls.h"

namespace pathplot {

TCanvas* TImage::Canvas() {
  if (!canvas_) {
    const TRect bounds = BoundsRect();
    bitmap_ = std::make_unique<TBitmap>(bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    canvas_ = std::make_unique<TCanvas>(*bitmap_);
    canvas_->OnChange = [this] { Invalidate(); };
    Invalidate();
  }
  return canvas_.get();
}

} // namespace pathplot
