// The one rule for temporary files' names, on every system.
#include "check/temporary_name.h"

namespace pathplot {

namespace {

// Builds the fixed front of a temporary's name and the six letters that vary with each try; narrow
// and wide paths go through one template, so both are cut alike.
template <typename Char>
std::basic_string<Char> Prefix(std::basic_string_view<Char> path,
                               std::basic_string_view<Char> separators, std::size_t longest) {
  const std::size_t last = path.find_last_of(separators);
  // Without a separator the folder part is empty. With '/' and `longest` 3, "out/plot.svg" gives
  // "out/.plo".
  const std::size_t start = last == std::basic_string_view<Char>::npos ? 0 : last + 1;
  std::basic_string<Char> prefix(path.substr(0, start));
  prefix.append(1, Char('.')).append(path.substr(start).substr(0, longest));
  return prefix;
}

} // namespace

std::string TemporaryPrefix(std::string_view path, std::string_view separators,
                            std::size_t longest) {
  return Prefix(path, separators, longest);
}

std::wstring TemporaryPrefix(std::wstring_view path, std::wstring_view separators,
                             std::size_t longest) {
  return Prefix(path, separators, longest);
}

void RandomLetters(char (&letters)[6], unsigned attempt) {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Zeroed because RandomBytes may leave it untouched: try 0 then gives "ABCDEF", try 1 "HIJKLM".
  unsigned char random[sizeof letters] = {};
  RandomBytes(random, sizeof random);
  // 7 shares no factor with the 62 letters, so even with unchanged bytes 62 successive tries
  // differ.
  for (std::size_t i = 0; i < sizeof letters; ++i)
    letters[i] = kLetters[(random[i] + attempt * 7 + i) % kLetters.size()];
}

} // namespace pathplot
