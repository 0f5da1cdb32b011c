#include "toolkit/definition.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace pathplot {

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

bool IsName(std::string_view s) {
  if (s.empty() || (s.front() >= '0' && s.front() <= '9') || s.front() == '.')
    return false;
  for (const char c : s)
    if (!IsNameChar(c))
      return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

class TReader {
public:
  explicit TReader(std::string_view text) : text_(text) {}

  // The next line that is not blank, trimmed; none at the end of the text.
  std::optional<std::string_view> Next() {
    while (pos_ < text_.size()) {
      const auto end = std::min(text_.find('\n', pos_), text_.size());
      const std::string_view line = Trim(text_.substr(pos_, end - pos_));
      pos_ = end + 1;
      ++line_;
      if (!line.empty())
        return line;
    }
    return std::nullopt;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw EReadError("Form definition, line " + std::to_string(line_) + ": " + what);
  }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 0;
};

TStoredValue ParseValue(const TReader& reader, std::string_view text) {
  if (text.front() == '\'') {
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] != '\'') {
        value += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '\'') {
        value += '\'';
        ++i;
      } else if (i + 1 == text.size()) {
        return value;
      } else {
        reader.Fail("text after the closing quote");
      }
    }
    reader.Fail("no closing quote");
  }
  if (text.front() == '-' || (text.front() >= '0' && text.front() <= '9')) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
      reader.Fail("not a whole number of 32 bits: " + std::string(text));
    return value;
  }
  if (!IsName(text))
    reader.Fail("not a value: " + std::string(text));
  return TStoredName{std::string(text)};
}

// "object NAME: CLASS" begins an object.
std::optional<TStoredObject> ObjectHeader(const TReader& reader, std::string_view line) {
  constexpr std::string_view keyword = "object ";
  if (!line.starts_with(keyword))
    return std::nullopt;
  const std::string_view rest = line.substr(keyword.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos)
    reader.Fail("an object needs NAME: CLASS");
  TStoredObject object;
  object.Name = Trim(rest.substr(0, colon));
  object.ClassName = Trim(rest.substr(colon + 1));
  if (!IsName(object.Name) || !IsName(object.ClassName))
    reader.Fail("an object needs NAME: CLASS");
  return object;
}

void ParseBody(TReader& reader, TStoredObject& object) {
  while (const auto line = reader.Next()) {
    if (*line == "end")
      return;
    if (auto child = ObjectHeader(reader, *line)) {
      ParseBody(reader, *child);
      object.Children.push_back(std::move(*child));
      continue;
    }
    const auto equals = line->find('=');
    if (equals == std::string_view::npos)
      reader.Fail("expected NAME = VALUE, object or end");
    const std::string_view name = Trim(line->substr(0, equals));
    const std::string_view value = Trim(line->substr(equals + 1));
    if (!IsName(name))
      reader.Fail("not a property name: " + std::string(name));
    if (value.empty())
      reader.Fail("no value for " + std::string(name));
    object.Properties.push_back({std::string(name), ParseValue(reader, value)});
  }
  reader.Fail("no end for " + object.Name);
}

} // namespace

TStoredObject ParseDefinition(std::string_view text) {
  TReader reader(text);
  const auto first = reader.Next();
  if (!first)
    reader.Fail("no object");
  auto object = ObjectHeader(reader, *first);
  if (!object)
    reader.Fail("expected object NAME: CLASS");
  ParseBody(reader, *object);
  if (reader.Next())
    reader.Fail("text after the end of " + object->Name);
  return std::move(*object);
}

} // namespace pathplot
