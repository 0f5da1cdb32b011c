// File names on Windows, where the system's names are UTF-16 and the program's strings are
// UTF-8. Windows builds only.
#pragma once

#include <string>
#include <string_view>

namespace pathplot {

// UTF-16 to UTF-8, lossless: a lone surrogate, which Windows allows in a name, is encoded on its
// own (WTF-8), so that every name given on the command line opens the file it names.
std::string NarrowName(std::wstring_view name);

// The reverse of NarrowName; bytes that are not UTF-8 become U+FFFD.
std::wstring WideName(std::string_view name);

// `name` as a name that CreateFileW and its kin take whatever its length: one that is too long
// for the classic limit is made absolute and given the \\?\ prefix.
std::wstring WidePath(std::string_view name);

} // namespace pathplot
