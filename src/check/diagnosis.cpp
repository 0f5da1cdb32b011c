#include "check/diagnosis.h"

#include "system/system.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace pathplot {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kNarrowNoBreakSpace = "\xE2\x80\xAF";
constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

// A byte as the shown line writes it: printable ASCII as it is, the rest as \xHH (a tab as \t), so
// that what no editor shows can be seen, and a backslash doubled, so that it cannot be mistaken.
std::string Escape(unsigned char c) {
  if (c == '\\')
    return "\\\\";
  if (c == '\t')
    return "\\t";
  if (c >= 0x20 && c < 0x7F)
    return std::string(1, static_cast<char>(c));
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
}

std::string Escape(std::string_view bytes) {
  std::string text;
  for (const char c : bytes)
    text += Escape(static_cast<unsigned char>(c));
  return text;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The hint for a comma in `token`: with one comma between digits, the token as it should read.
std::string CommaHint(std::string_view token) {
  const std::size_t comma = token.find(',');
  const bool decimal = token.find(',', comma + 1) == std::string_view::npos && comma > 0 &&
                       IsDigit(token[comma - 1]) && comma + 1 < token.size() &&
                       IsDigit(token[comma + 1]);
  if (!decimal)
    return "a comma: numbers take a decimal point and no thousands separator";
  std::string fixed(token);
  fixed[comma] = '.';
  return "a decimal comma: use a point, " + Escape(fixed) + " for " + Escape(token);
}

// The usual culprit in the token that begins the excerpt's bytes at `at`, or nothing.
std::string Hint(const TLineExcerpt& excerpt, const TFilePosition& where, std::size_t at) {
  const std::string_view line = excerpt.Bytes;
  if (where.Line == 1 && where.Column == 1) {
    // Text that an editor saved with a byte order mark: the mark is the first token read. The
    // line shown begins where reading began, which for standard input need not be the file's
    // first byte; no mark holds a line end, so the line holds the whole of it.
    if (line.starts_with(kUtf8Bom))
      return "the file begins with a UTF-8 byte order mark (" + Escape(kUtf8Bom) +
             "): save it without one";
    if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF"))
      return "the file is UTF-16 text (it begins with " + Escape(line.substr(0, 2)) +
             "): save it as ASCII or UTF-8";
  }
  std::size_t end = at;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > 0x20)
    ++end;
  const std::string_view token = line.substr(at, end - at);
  if (!token.empty() && IsLetter(token[0]) && std::none_of(line.begin(), line.end(), IsDigit))
    return "a header line: the file holds numbers only, remove the line";
  for (std::size_t i = 0; i < token.size(); ++i) {
    const std::string_view rest = token.substr(i);
    if (rest.starts_with(kNoBreakSpace))
      return "a non-breaking space (U+00A0, " + Escape(kNoBreakSpace) +
             "): separate the numbers with blanks or tabs";
    if (rest.starts_with(kNarrowNoBreakSpace))
      return "a narrow non-breaking space (U+202F, " + Escape(kNarrowNoBreakSpace) +
             "): separate the numbers with blanks or tabs";
    if (rest.starts_with(kUnicodeMinus))
      return "a Unicode minus sign (U+2212, " + Escape(kUnicodeMinus) + "): use the ASCII \"-\"";
    if (rest[0] == ',')
      return CommaHint(token);
  }
  return {};
}

} // namespace

std::string DiagnoseLine(const TLineExcerpt& excerpt, const TFilePosition& where) {
  const std::int64_t at = where.Column - excerpt.FirstColumn;
  if (where.Line <= 0 || at < 0 || at > static_cast<std::int64_t>(excerpt.Bytes.size()))
    return {}; // the file is no longer what was read
  const auto caret = static_cast<std::size_t>(at);
  const std::string_view bytes = excerpt.Bytes;
  // As compilers show it: the line behind its number, the caret under it.
  const std::string number = std::to_string(where.Line);
  std::string shown = excerpt.FirstColumn > 1 ? "..." : "";
  shown += Escape(bytes.substr(0, caret));
  const std::size_t indent = shown.size();
  shown += Escape(bytes.substr(caret));
  if (excerpt.CutAfter)
    shown += "...";
  std::string text = ' ' + number + " | " + shown + '\n';
  text += ' ' + std::string(number.size(), ' ') + " | " + std::string(indent, ' ') + "^\n";
  if (const std::string hint = Hint(excerpt, where, caret); !hint.empty())
    text += "hint: " + hint + '\n';
  return text;
}

bool ReadExcerpt(int fd, const TFilePosition& where, TLineExcerpt& excerpt) {
  if (RegularFileSize(fd) < 0)
    return false;
  // A read at an offset may move the descriptor's own position: standard input is put back where
  // it was. A read that fails shows less of the line, as the end of the file does: the column then
  // lies beyond what was read, and nothing is shown.
  const auto readAt = [fd](std::string& into, std::int64_t from, std::size_t size) {
    const std::int64_t was = DescriptorOffset(fd);
    into.resize(size);
    std::size_t got = 0;
    while (got < size) {
      TSystemError ignored;
      const std::ptrdiff_t n = ReadSome(fd, reinterpret_cast<unsigned char*>(into.data() + got),
                                        size - got, from + static_cast<std::int64_t>(got), ignored);
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    into.resize(got);
    if (was >= 0)
      MoveDescriptorOffset(fd, was);
  };
  const std::int64_t failing = where.LineStart + where.Column - 1;
  const std::int64_t from = std::max(where.LineStart, failing - kShownBefore);
  // One byte more than is shown tells whether the line goes on.
  const auto size = static_cast<std::size_t>(failing - from + kShownFrom + 1);
  readAt(excerpt.Bytes, from, size);
  excerpt.FirstColumn = from - where.LineStart + 1;
  const std::size_t lineEnd = excerpt.Bytes.find_first_of("\r\n");
  if (lineEnd != std::string::npos)
    excerpt.Bytes.resize(lineEnd);
  excerpt.CutAfter = excerpt.Bytes.size() == size;
  if (excerpt.CutAfter)
    excerpt.Bytes.pop_back();
  return true;
}

void ShowFailingLine(std::ostream& err, const std::string& file, const Exception& failure,
                     const TInputFile& sub) {
  // Only what the bytes themselves caused: a refused read or a lack of memory lies in no line.
  const auto* io = dynamic_cast<const EInOutError*>(&failure);
  const bool bytes = io != nullptr ? io->ErrorCode == ioInvalidInput
                                   : dynamic_cast<const EMathError*>(&failure) != nullptr;
  if (!bytes || sub.error != 0 || sub.failure.Line <= 0)
    return;
  // Standard input redirected from a file is read again as the shell's < gives it, from its
  // first byte; a pipe's bytes are gone, and nothing is shown.
  // A file that is gone since gives no descriptor, which ReadExcerpt refuses. Whoever holds the
  // file now, it is only looked at again.
  constexpr int kStandardInput = 0;
  TSystemError ignored;
  const int fd =
      file == "-" ? kStandardInput : OpenForReading(file.c_str(), TFileLock::None, ignored);
  TLineExcerpt excerpt;
  const bool read = fd >= 0 && ReadExcerpt(fd, sub.failure, excerpt);
  if (fd >= 0 && fd != kStandardInput)
    CloseDescriptor(fd);
  if (read)
    err << DiagnoseLine(excerpt, sub.failure);
}

} // namespace pathplot
