// The document against the raster: its text read as XML, its paths measured at every pixel centre
// of the surface against the pixels that one plot of the same points paints.
#include "svg/svg.h"

#include "plot/plot.h"
#include "raster/raster.h"
#include "svg/svg_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pathplot {
namespace {

// A small XML reader, enough to hold the document to the rules it must keep: one root element,
// every element closed in order, attributes quoted and not repeated, the five entities and numeric
// references, no markup characters loose in text, the XML declaration first.
struct TElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text; // the character data directly inside, references resolved
  std::vector<TElement> children;
};

class TXmlReader {
public:
  explicit TXmlReader(std::string_view xml) : xml_(xml) {}

  // The root element; nothing, with the reason in error, when the text is not well-formed.
  std::optional<TElement> Document() {
    if (!Skip("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
      return Fail("no XML declaration");
    Blanks();
    TElement root;
    if (!Element(root))
      return std::nullopt;
    Blanks();
    if (at_ != xml_.size())
      return Fail("text after the root element");
    return root;
  }
  std::string error;

private:
  std::nullopt_t Fail(const std::string& why) {
    if (error.empty())
      error = why + " at byte " + std::to_string(at_);
    return std::nullopt;
  }
  bool Skip(std::string_view s) {
    if (xml_.substr(at_).starts_with(s)) {
      at_ += s.size();
      return true;
    }
    return false;
  }
  void Blanks() {
    while (at_ < xml_.size() &&
           std::string_view(" \t\r\n").find(xml_[at_]) != std::string_view::npos)
      ++at_;
  }
  std::string Name() {
    const std::size_t start = at_;
    while (at_ < xml_.size() && (std::isalnum(static_cast<unsigned char>(xml_[at_])) ||
                                 xml_[at_] == '-' || xml_[at_] == ':' || xml_[at_] == '_'))
      ++at_;
    return std::string(xml_.substr(start, at_ - start));
  }
  // Character data up to `end`, references resolved into UTF-8.
  bool Text(char end, std::string& text) {
    while (at_ < xml_.size() && xml_[at_] != end) {
      const char c = xml_[at_];
      if (c == '<' || (c == '>' && end == '"'))
        return Fail("a markup character in text"), false;
      if (c != '&') {
        text += c;
        ++at_;
        continue;
      }
      const std::size_t semicolon = xml_.find(';', at_);
      if (semicolon == std::string_view::npos)
        return Fail("an unended reference"), false;
      const std::string_view ref = xml_.substr(at_ + 1, semicolon - at_ - 1);
      static const std::map<std::string_view, char> kNamed = {
          {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
      if (const auto named = kNamed.find(ref); named != kNamed.end()) {
        text += named->second;
      } else if (ref.starts_with("#")) {
        const bool hex = ref.starts_with("#x");
        const unsigned code = static_cast<unsigned>(
            std::stoul(std::string(ref.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
        if (code != 9 && code != 10 && code != 13 && (code < 0x20 || code > 0x7f))
          return Fail("a numeric reference outside what the test reads"), false;
        text += static_cast<char>(code);
      } else {
        return Fail("an unknown entity"), false;
      }
      at_ = semicolon + 1;
    }
    return true;
  }
  bool Element(TElement& element) {
    if (!Skip("<"))
      return Fail("no element"), false;
    element.name = Name();
    if (element.name.empty())
      return Fail("an element without a name"), false;
    for (;;) {
      Blanks();
      if (Skip("/>"))
        return true;
      if (Skip(">"))
        break;
      const std::string name = Name();
      if (name.empty() || !Skip("=\""))
        return Fail("a malformed attribute"), false;
      std::string value;
      if (!Text('"', value) || !Skip("\""))
        return Fail("an unended attribute"), false;
      if (!element.attributes.emplace(name, value).second)
        return Fail("a repeated attribute"), false;
    }
    for (;;) {
      if (!Text('<', element.text))
        return false;
      if (Skip("</")) {
        if (Name() != element.name || !Skip(">"))
          return Fail("an element closed out of order"), false;
        return true;
      }
      if (at_ >= xml_.size())
        return Fail("an unclosed element"), false;
      element.children.emplace_back();
      if (!Element(element.children.back()))
        return false;
    }
  }

  std::string_view xml_;
  std::size_t at_ = 0;
};

// The document of `points` as pathplot-check makes it, read as one part or joined from parts split
// before each index of `splits`.
std::string Document(const std::vector<TPoint>& points, const std::vector<std::size_t>& splits = {},
                     std::string_view title = "vstup.txt") {
  std::string text = SvgHead(title);
  std::vector<std::size_t> bounds = splits;
  bounds.insert(bounds.begin(), 0);
  bounds.push_back(points.size());
  TSvgPathText whole;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::span<const TPoint> part(points.data() + bounds[k], bounds[k + 1] - bounds[k]);
    if (k == 0) {
      whole.Take(part);
      continue;
    }
    TSvgPathText later = whole.NewPart();
    // A part's points may come in batches of any size.
    for (std::size_t i = 0; i < part.size(); i += 3)
      later.Take(part.subspan(i, std::min<std::size_t>(3, part.size() - i)));
    test::JoinPart(whole, std::move(later), text);
  }
  whole.Finish();
  text += whole.Text();
  text += SvgTail();
  return text;
}

// A subpath of the document: its points in user units.
struct TPlace {
  double x, y;
};
using TSubpath = std::vector<TPlace>;

// The subpaths of a `d` attribute of M, L and l commands (a relative lineto goes on for each
// further pair of numbers), each with its points; nothing when it has anything else.
std::optional<std::vector<TSubpath>> Subpaths(const std::string& d) {
  std::vector<TSubpath> subpaths;
  std::size_t at = 0;
  const auto number = [&](double& v) {
    std::size_t used = 0;
    if (at >= d.size())
      return false;
    try {
      v = std::stod(d.substr(at), &used);
    } catch (...) {
      return false;
    }
    at += used;
    return true;
  };
  // Absolute numbers are parted by a space; relative ones by a minus sign where one follows.
  const auto separator = [&](bool relative) {
    if (at + 1 < d.size() && d[at] == ' ' && (!relative || std::isdigit(d[at + 1]))) {
      ++at;
      return true;
    }
    return relative && at < d.size() && d[at] == '-';
  };
  char command = 0;
  while (at < d.size()) {
    if (d[at] == 'M' || d[at] == 'L' || d[at] == 'l')
      command = d[at++];
    else if (command != 'l' || !separator(true))
      return std::nullopt;
    const bool relative = command == 'l';
    TPlace p{};
    if (!number(p.x) || !separator(relative) || !number(p.y))
      return std::nullopt;
    if (command == 'M')
      subpaths.emplace_back();
    else if (subpaths.empty())
      return std::nullopt;
    if (relative) {
      p.x += subpaths.back().back().x;
      p.y += subpaths.back().back().y;
    }
    subpaths.back().push_back(p);
  }
  return subpaths;
}

double Distance(TPlace p, TPlace a, TPlace b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// What a document says of the surface, read as XML and checked on the way.
struct TDrawing {
  std::string title;
  std::vector<TSubpath> subpaths;
  std::vector<std::size_t> segments;                // of each <path> element
  double left = 0, top = 0, scaleX = 1, scaleY = 1; // user units from surface pixels
};

std::optional<TDrawing> Read(const std::string& document) {
  TXmlReader reader(document);
  const std::optional<TElement> root = reader.Document();
  EXPECT_TRUE(root) << reader.error;
  if (!root)
    return std::nullopt;
  TDrawing drawing;
  EXPECT_EQ(root->name, "svg");
  EXPECT_EQ(root->attributes.at("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(root->attributes.at("version"), "1.1");
  EXPECT_EQ(root->attributes.at("width"), "800");
  EXPECT_EQ(root->attributes.at("height"), "600");
  double box[4];
  std::istringstream(root->attributes.at("viewBox")) >> box[0] >> box[1] >> box[2] >> box[3];
  drawing.left = box[0];
  drawing.top = box[1];
  drawing.scaleX = box[2] / 800;
  drawing.scaleY = box[3] / 600;
  EXPECT_EQ(root->children.size(), 3u);
  if (root->children.size() != 3)
    return std::nullopt;
  const TElement &title = root->children[0], &background = root->children[1],
                 &group = root->children[2];
  EXPECT_EQ(title.name, "title");
  drawing.title = title.text;
  // The background covers the viewBox, white.
  EXPECT_EQ(background.name, "rect");
  EXPECT_EQ(std::stod(background.attributes.at("x")), box[0]);
  EXPECT_EQ(std::stod(background.attributes.at("y")), box[1]);
  EXPECT_EQ(std::stod(background.attributes.at("width")), box[2]);
  EXPECT_EQ(std::stod(background.attributes.at("height")), box[3]);
  EXPECT_EQ(background.attributes.at("fill"), "#fff");
  EXPECT_EQ(group.name, "g");
  const std::map<std::string, std::string> stroke = {{"fill", "none"},
                                                     {"stroke", "#000"},
                                                     {"stroke-width", "3"},
                                                     {"stroke-linecap", "round"},
                                                     {"stroke-linejoin", "round"}};
  EXPECT_EQ(group.attributes, stroke);
  for (const TElement& path : group.children) {
    EXPECT_EQ(path.name, "path");
    EXPECT_EQ(path.attributes.size(), 1u);
    const std::optional<std::vector<TSubpath>> subpaths = Subpaths(path.attributes.at("d"));
    EXPECT_TRUE(subpaths) << path.attributes.at("d");
    if (!subpaths)
      return std::nullopt;
    std::size_t segments = 0;
    for (const TSubpath& subpath : *subpaths) {
      segments += subpath.size() - 1;
      drawing.subpaths.push_back(subpath);
    }
    drawing.segments.push_back(segments);
  }
  return drawing;
}

// How far the stroke's edge may lie from where the raster's rule puts it.
constexpr double kTolerance = 0.001;

// Every pixel of the surface: its centre inside the document's stroke (within 1.5 of a subpath,
// a subpath of one point its disc) where one plot of `points` paints it black, outside where the
// plot leaves it white, but for centres within the tolerance of the stroke's edge.
void ExpectSamePixels(const std::vector<TPoint>& points, const TDrawing& drawing) {
  TFreshSurface surface;
  TPathDrawing plot(surface.Canvas());
  plot.Take(points);
  plot.Finish();
  const TRaster& raster = surface.Raster();
  int wrong = 0, black = 0;
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      const TPlace centre{drawing.left + (x + 0.5) * drawing.scaleX,
                          drawing.top + (y + 0.5) * drawing.scaleY};
      double nearest = INFINITY;
      for (const TSubpath& subpath : drawing.subpaths) {
        for (std::size_t i = 0; i < subpath.size(); ++i)
          nearest = std::min(
              nearest, Distance(centre, subpath[i], subpath[std::min(i + 1, subpath.size() - 1)]));
      }
      const bool painted = raster.Bits()[y * raster.BytesPerLine() + 3 * x] == 0;
      black += painted;
      if (std::abs(nearest - 1.5) <= kTolerance)
        continue;
      if (painted != (nearest < 1.5) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << (painted ? "black" : "white")
                      << ", its centre " << nearest << " from the path";
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << black << " black pixels";
}

TEST(SvgDocument, SmallPathReadsWell) {
  EXPECT_EQ(Document({{400, 300}, {500, 300}, {500, 200}}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"800\" "
            "height=\"600\" viewBox=\"-0.5 -0.5 800 600\">\n"
            "<title>vstup.txt</title>\n"
            "<rect x=\"-0.5\" y=\"-0.5\" width=\"800\" height=\"600\" fill=\"#fff\"/>\n"
            "<g fill=\"none\" stroke=\"#000\" stroke-width=\"3\" stroke-linecap=\"round\" "
            "stroke-linejoin=\"round\">\n"
            "<path d=\"M400 300L500 300L500 200\"/>\n"
            "</g>\n"
            "</svg>\n");
}

constexpr std::int32_t kMax = INT32_MAX, kMin = INT32_MIN;

TEST(SvgDocument, SameGeometryAsTheRaster) {
  const struct {
    const char* what;
    std::vector<TPoint> points;
    std::size_t subpaths; // in the document
  } cases[] = {
      {"no point", {}, 0},
      {"one point", {{400, 300}}, 0},
      {"a point twice: the dot", {{400, 300}, {400, 300}}, 1},
      {"a segment", {{100, 100}, {700, 523}}, 1},
      {"a closed square", {{300, 200}, {500, 200}, {500, 400}, {300, 400}, {300, 200}}, 1},
      {"repeated points along the way",
       {{10, 10}, {10, 10}, {20, 15}, {20, 15}, {20, 15}, {40, 12}, {40, 12}},
       1},
      {"a turn back on itself", {{100, 300}, {700, 300}, {300, 300}}, 1},
      {"across the left edge", {{-40, 100}, {60, 180}}, 1},
      {"across the right edge", {{760, 590}, {850, 20}}, 1},
      {"across the top edge", {{400, -3}, {420, 30}}, 1},
      {"across the bottom edge", {{10, 650}, {17, 598}}, 1},
      {"just outside, its edge still inside", {{-1, -1}, {801, -1}, {801, 601}}, 1},
      {"across the whole surface from far away", {{-1000, 300}, {1800, 300}}, 1},
      {"far outside", {{5000, 5000}, {6000, -7000}, {-30000, -30000}, {100000, 3}}, 1},
      {"beyond the box", {{20000, 0}, {20000, 30000}, {-20000, 16385}, {-17000, -30000}}, 0},
      {"from far beyond the box, clipped", {{400, 300}, {100000, 77777}, {-33333, 299}}, 2},
      {"wrapped coordinates, ends far apart",
       {{kMax, 300}, {kMin, 301}, {kMin, kMin}, {kMax, kMax}, {400, 300}},
       3},
      {"the steepest clip", {{399, kMin}, {400, kMax}, {401, kMin}}, 2},
      {"a dot at the end", {{100, 100}, {200, 100}, {200, 100}}, 1},
      {"a dot after a clipped stretch", {{400, 300}, {90000, 300}, {20, 20}, {20, 20}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read in one part, and joined from two and from three parts at every place.
    std::vector<std::vector<std::size_t>> splits = {{}};
    for (std::size_t k = 0; k <= c.points.size(); ++k) {
      splits.push_back({k});
      for (std::size_t j = k; j <= c.points.size(); ++j)
        splits.push_back({k, j});
    }
    for (const auto& split : splits) {
      SCOPED_TRACE("split " + ::testing::PrintToString(split));
      const std::string document = Document(c.points, split);
      const std::optional<TDrawing> drawing = Read(document);
      ASSERT_TRUE(drawing) << document;
      if (split.empty()) {
        EXPECT_EQ(drawing->subpaths.size(), c.subpaths) << document;
        ExpectSamePixels(c.points, *drawing);
      } else if (split.size() == 1 && split[0] == c.points.size() / 2) {
        ExpectSamePixels(c.points, *drawing);
      }
      // Whole numbers but where a segment is cut, which a far-off end alone needs.
      for (const TSubpath& subpath : drawing->subpaths)
        for (const TPlace& p : subpath)
          EXPECT_LE(std::max(std::abs(p.x), std::abs(p.y)), 16384);
    }
  }
}

// A long path is many elements of bounded size, which continue one another: each element's first
// point is the last one's end, and the path's points come in order.
TEST(SvgDocument, LongPathInBoundedElements) {
  std::vector<TPoint> points;
  for (int i = 0; i < 3500; ++i)
    points.push_back({100 + (i * 7) % 600, 100 + (i * i) % 400});
  for (const std::vector<std::size_t>& split :
       std::vector<std::vector<std::size_t>>{{}, {999}, {1000}, {1001}, {1777, 2900}}) {
    SCOPED_TRACE(::testing::PrintToString(split));
    const std::optional<TDrawing> drawing = Read(Document(points, split));
    ASSERT_TRUE(drawing);
    std::vector<TPoint> drawn;
    for (const std::size_t segments : drawing->segments)
      EXPECT_LE(segments, static_cast<std::size_t>(TSvgPathText::kSegmentsPerElement));
    for (const TSubpath& subpath : drawing->subpaths) {
      if (!drawn.empty()) {
        EXPECT_EQ(drawn.back().X, subpath[0].x);
        EXPECT_EQ(drawn.back().Y, subpath[0].y);
        drawn.pop_back();
      }
      for (const TPlace& p : subpath)
        drawn.push_back({static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)});
    }
    EXPECT_EQ(drawn, points);
  }
  // The first element, which a person may read, is absolute; the rest go in relative steps,
  // which make them shorter.
  const std::string document = Document(points);
  const std::size_t first = document.find("<path d=\"M"),
                    second = document.find("<path", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(document.find('l', first), document.find("l", second));
  const std::size_t firstLength = second - first;
  const std::size_t secondLength = document.find("<path", second + 1) - second;
  EXPECT_LT(secondLength, firstLength * 3 / 4) << document.substr(second, 200);
}

TEST(SvgDocument, TitleAsXmlText) {
  const struct {
    std::string name;
    std::string xml;   // as XmlText writes it
    std::string shown; // as an XML reader gives it back
  } cases[] = {
      {"vstup.txt", "vstup.txt", "vstup.txt"},
      {"a<b&c>d", "a&lt;b&amp;c&gt;d", "a<b&c>d"},
      {"\"quoted\" 'too'", "\"quoted\" 'too'", "\"quoted\" 'too'"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Bytes that are not UTF-8, and characters that XML does not allow, as U+FFFD.
      {"\xff", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"a\xc3", "a\xef\xbf\xbd", "a\xef\xbf\xbd"},
      {"\xc3\xa9\xe9x", "\xc3\xa9\xef\xbf\xbdx", "\xc3\xa9\xef\xbf\xbdx"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {std::string("a\0b\x1b", 4),
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd",
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      // Tab and line ends as references, which a reader's normalisation keeps.
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "a\tb\nc\rd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_EQ(XmlText(c.name), c.xml);
    const std::optional<TDrawing> drawing = Read(Document({}, {}, c.name));
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->title, c.shown);
  }
}

} // namespace
} // namespace pathplot
