// The surface after one "vykresli" as an SVG 1.1 document: a white background and the path as
// black strokes 3 px wide with round caps and joins, in surface pixels. The document is text made
// as the points are read, so a path of any length takes the same memory.
#pragma once

#include "coordinates/path.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pathplot {

// The document up to its path: the XML declaration, the <svg> element of the 800 x 600 surface,
// a <title> with `title` (escaped as XmlText does), the white background, and the open group that
// gives the path its stroke.
std::string SvgHead(std::string_view title);
// What follows the path: the group's and the document's end.
std::string_view SvgTail();

// `text` as the content of an XML element: <, & and > as entities; each byte that is not part of
// a valid UTF-8 character, and each character that XML 1.0 does not allow (control characters
// other than tab and line ends, U+FFFE, U+FFFF), as U+FFFD; tab and line ends as numeric
// references, so that they survive a reader's normalisation.
std::string XmlText(std::string_view text);

// The path's <path> elements, made as the points arrive, each segment from a point to the next.
// The text accumulates in Text(); its owner copies it elsewhere as it likes and clears it. A path
// read side by side (PathPart): each part makes its own text, and the whole is the first part's
// text, then the segment that joins two parts (Seam), then the next part's text, which the first
// then goes on from (Follow). Finish ends the last <path> element.
//
// The document's first element, all that a short path has, is written in absolute coordinates
// ("M400 300L500 300"), for a person to read and edit. Every element after it writes a step from
// one whole pixel to the next as a relative lineto ("l3-2 1 4"), which makes a long walk's
// document about half as long; each element still starts at an absolute point.
class TSvgPathText final : public TPointSink {
public:
  // At most this many segments in one <path> element: a long path is many elements of bounded
  // size, which every reader takes.
  static constexpr int kSegmentsPerElement = 1000;

  void Take(std::span<const TPoint> points) override;
  std::string_view Text() const { return {text_.data(), used_}; }
  void ClearText() { used_ = 0; }
  // A part that begins after the document's first element.
  TSvgPathText NewPart() const {
    TSvgPathText part;
    part.relative_ = true;
    return part;
  }
  // Writes the segment from this part's last point to `later`'s first, and ends the element.
  void Seam(const TSvgPathText& later);
  // Goes on as `later`, whose text the owner has put after this one's: this one's text must have
  // been taken.
  void Follow(TSvgPathText&& later);
  void Finish();

private:
  // A point of the document: whole pixels, or thousandths where a segment is clipped.
  struct TSpot {
    std::int64_t x, y;
    bool thousandths;
  };
  void Segment(TPoint from, TPoint to);
  void Dot(TPoint at);
  void Put(char command, TSpot at);
  // Writes the step from last_ to `to`, both whole pixels in the box, at `at`; the end.
  char* PutStep(char* at, TPoint to);
  void Append(std::string_view text);
  // Makes room for `bytes` more after the text.
  char* Room(std::size_t bytes);
  void Open();
  void Close();

  std::string text_; // the text is its first used_ bytes; the rest is room
  std::size_t used_ = 0;
  TPoint first_{}, last_{};
  bool started_ = false;
  bool open_ = false;       // a <path d=" is open in the text
  bool continuing_ = false; // the open element's last command ends at last_, exactly
  int segments_ = 0;        // in the open element
  bool relative_ = false;   // steps are written relative: past the document's first element
  bool stepping_ = false;   // the open element's last command is a relative lineto
};

} // namespace pathplot
