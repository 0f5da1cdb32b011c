// The sinks of the check's one pass that only the run uses: the SVG document as it is read, and
// the part that feeds every output at once. TPathSummary and TPointListing, which the tests use
// too, are declared in check.h; all of them are carried out in sinks.cpp or here.
#pragma once

#include "check/check.h"
#include "check/output.h"
#include "coordinates/path.h"
#include "plot/plot.h"
#include "svg/svg.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace pathplot {

// The path as an SVG document's <path> elements, as it is read: a part of them made apart, read
// side by side. The text goes from the writer to the output's text as it grows; a failure of the
// text's temporary file stops it.
class TSvgPart final : public TPointSink {
public:
  TSvgPart() = default;

  void Take(std::span<const TPoint> points) override {
    if (Stopped())
      Stop();
    path_.Take(points);
    if (path_.Text().size() >= kHeld)
      Flush();
    if (Stopped())
      Stop();
  }
  // The parts after the first are read on threads of their own, which make no files (a temporary
  // that must be named is the main line's to undo): their temporary files are made here, on the
  // thread that reads the file. The first part is read on that thread, and a file read in one
  // part needs none while its text fits in memory.
  // The first part takes the text so far, and with it the start of a long document beside OUT.
  // A temporary that cannot be made fails the whole text at once: it failed before any line was
  // read, so before anything that the reading meets.
  TSvgPart NewPart() {
    TSvgPart part;
    if (partsMade_++ == 0) {
      std::swap(part.text_, text_);
    } else {
      part.path_ = path_.NewPart();
      part.text_.MakeTemporary();
      if (part.text_.Failed()) {
        text_.TakeFailure(part.text_);
        part.MarkStopped();
      }
    }
    return part;
  }
  void Join(TSvgPart& later) {
    path_.Seam(later.path_);
    Flush();
    text_.Splice(later.text_);
    path_.Follow(std::move(later.path_));
  }
  TOutputText& Text() { return text_; }
  // Ends the last element; the whole text is then in Text().
  void Finish() {
    path_.Finish();
    Flush();
  }

private:
  static constexpr std::size_t kHeld = 1 << 16;

  void Flush() {
    text_.Append(path_.Text());
    path_.ClearText();
    if (text_.Failed())
      MarkStopped();
  }

  TSvgPathText path_;
  TOutputText text_;
  std::size_t partsMade_ = 0;
};

// What the check makes of the points in its one pass: the listing for --points, else the summary,
// the drawing for --png, and the document for --svg. The listing takes the points in file order;
// the rest add up from parts read side by side, so only a check without a listing makes parts.
class TCheckPart final : public TPointSink {
public:
  TCheckPart(TPointListing* listing, TCanvas* canvas, TSvgPart* svg)
      : listing_(listing), svg_(svg) {
    if (canvas != nullptr)
      drawing_.emplace(*canvas);
  }

  // The first of its outputs that stops, keeping its failure, stops the reading.
  void Take(std::span<const TPoint> points) override {
    if (listing_ != nullptr)
      listing_->Take(points);
    else
      summary_.Take(points);
    if (drawing_)
      drawing_->Take(points);
    if (svg_ != nullptr)
      svg_->Take(points);
  }
  TCheckPart NewPart() const {
    TCheckPart part(nullptr, nullptr, nullptr);
    if (drawing_)
      part.drawing_.emplace(drawing_->NewPart());
    if (svg_ != nullptr) {
      part.ownSvg_ = std::make_unique<TSvgPart>(svg_->NewPart());
      part.svg_ = part.ownSvg_.get();
    }
    return part;
  }
  void Join(TCheckPart& later) {
    summary_.Join(later.summary_);
    if (drawing_ && later.drawing_)
      drawing_->Join(*later.drawing_);
    if (svg_ != nullptr && later.svg_ != nullptr)
      svg_->Join(*later.svg_);
  }
  // Puts the drawing on its canvas and ends the document's path; gives the summary.
  const TPathSummary& Finish() {
    if (drawing_)
      drawing_->Finish();
    if (svg_ != nullptr)
      svg_->Finish();
    return summary_;
  }

private:
  TPointListing* listing_;
  TPathSummary summary_;
  std::optional<TPathDrawing> drawing_;
  TSvgPart* svg_;
  std::unique_ptr<TSvgPart> ownSvg_; // a part's own
};

} // namespace pathplot
