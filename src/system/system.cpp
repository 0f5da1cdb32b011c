// What the system layer does alike on every platform: the one rule for UTF-8 and UTF-16, and the
// words of an error as a string.
#include "system/system.h"

#include <sstream>

namespace pathplot {

namespace {

// The length of the UTF-8 sequence that begins with `lead`: 0 for a byte that begins none.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  // Refuses continuation bytes 0x80 to 0xBF, and also 0xC0 and 0xC1, which could begin only
  // overlong two-byte forms of codes below 0x80.
  if (lead < 0xC2)
    return 0;
  if (lead < 0xE0)
    return 2;
  if (lead < 0xF0)
    return 3;
  return lead < 0xF5 ? 4 : 0;
}

} // namespace

std::string SystemErrorText(TSystemError error) {
  std::ostringstream words;
  PutSystemErrorText(words, error);
  return words.str();
}

TUtf8Character DecodeUtf8(std::string_view bytes) {
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000}; // by length
  if (bytes.empty())
    return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = Utf8Length(lead);
  if (length == 0 || length > bytes.size())
    return {};
  // The shift leaves the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. E2
  // 82 AC starts as 2, becomes 0x82 after the second byte and 0x20AC after the third.
  char32_t code = length == 1 ? lead : lead & (0x7FU >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80)
      return {};
    code = (code << 6) | (next & 0x3F);
  }
  // The lead byte alone can't rule these out: E0 80 80 yields 0, below the 0x800 that three bytes
  // must reach, and F4 90 80 80 yields 0x110000.
  if (code < kLeast[length] || code > 0x10FFFF)
    return {};
  return {code, length};
}

std::size_t PutNarrow(std::wstring_view name, char* out) {
  char* const start = out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<char32_t>(name[i]);
    // Only a high unit directly followed by a low one is joined: D83D DE00 gives 0x10000 + 0xF400
    // + 0x200 = 0x1F600. A lone surrogate falls through to the three-byte branch.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(name[++i]) - 0xDC00);
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<std::size_t>(out - start);
}

std::string NarrowName(std::wstring_view name) {
  std::string out(4 * name.size(), '\0');
  out.resize(PutNarrow(name, out.data()));
  return out;
}

std::size_t PutWide(std::string_view name, wchar_t* out) {
  wchar_t* const start = out;
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = DecodeUtf8(name.substr(i));
    if (length == 0) {
      *out++ = L'\xFFFD'; // and on with the next byte
      // Skipping a single byte gives the rest a fresh start: E2 82 41 becomes U+FFFD, U+FFFD, then
      // "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      *out++ = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      *out++ = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<wchar_t>(c);
    }
    i += length;
  }
  return static_cast<std::size_t>(out - start);
}

std::wstring WideName(std::string_view name) {
  // A unit per byte is enough: four bytes make at most two units, and a bad byte makes one. The
  // resize then trims to what was written.
  std::wstring out(name.size(), L'\0');
  out.resize(PutWide(name, out.data()));
  return out;
}

} // namespace pathplot
