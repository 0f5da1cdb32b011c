// The text of a stored form definition, read into objects with their properties in order.
//
//   object Form1: TForm1
//     Left = 343
//     Caption = 'Form1'
//     OnCreate = FormCreate
//     object Button1: TButton
//       Caption = 'it''s'
//     end
//   end
//
// One item a line; indentation is free. A value is a whole number, a text in single quotes (a
// quote inside doubled) or a name. Texts are UTF-8.
#pragma once

#include "failures/failures.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pathplot {

struct TStoredName {
  std::string Text;
  friend bool operator==(const TStoredName&, const TStoredName&) = default;
};

using TStoredValue = std::variant<int, std::string, TStoredName>;

struct TStoredProperty {
  std::string Name;
  TStoredValue Value;
  friend bool operator==(const TStoredProperty&, const TStoredProperty&) = default;
};

struct TStoredObject {
  std::string Name;
  std::string ClassName;
  std::vector<TStoredProperty> Properties;
  std::vector<TStoredObject> Children;
  friend bool operator==(const TStoredObject&, const TStoredObject&) = default;
};

// Raises EReadError, with the line, for anything but one object with nothing after it.
TStoredObject ParseDefinition(std::string_view text);

} // namespace pathplot
