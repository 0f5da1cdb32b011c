// A document's path read side by side, joined as pathplot-check joins its parts: for the tests of
// the path's text and its fuzzer.
#pragma once

#include <string>
#include <utility>

#include "svg/svg.h"

namespace pathplot::test {

// Joins the part read next, `later`, onto `whole`: the text that both have made goes to `text` in
// the document's order, and `whole` goes on as `later`.
inline void JoinPart(TSvgPathText& whole, TSvgPathText&& later, std::string& text) {
  whole.Seam(later);
  text += whole.Text();
  whole.ClearText();
  text += later.Text();
  later.ClearText();
  whole.Follow(std::move(later));
}

} // namespace pathplot::test
