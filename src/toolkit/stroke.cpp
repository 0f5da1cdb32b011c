#include "toolkit/stroke.h"

namespace pathplot {

void StrokeSegment(const RasterView&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, int,
                   Rgb) {}

} // namespace pathplot
