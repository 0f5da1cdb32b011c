// The plot command's drawing, shared by the window and pathplot-check.
#pragma once

#include "coordinates/reader.h"
#include "graphics/graphics.h"

namespace pathplot {

// The pen and brush of a plot: brush white, pen black, pen width 3, set in that order.
void UsePlotPen(TCanvas& canvas);
// Draws the path's segments from each point to the next, in order; one point or none draws nothing.
void DrawPath(TCanvas& canvas, const TPath& cesta);
// The surface as one "vykresli" press of `cesta` leaves a freshly started window.
TBitmap RenderFreshPlot(const TPath& cesta);

} // namespace pathplot
