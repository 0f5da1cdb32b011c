// The name of a temporary file: the folder and name of the file it stands for, a dot before the
// name, and six random letters after it (".NAME.XXXXXX"), so that a listing hides it and no other
// program's name clashes with it.
//
// The life of a name: each try puts new letters in, and the system is asked to make a file of it
// that does not exist yet. Made: the name is the file's. Taken: another try, kNameTries in all;
// after the last the clash is the failure, and the system's own error ("file exists") tells it.
// Any other failure ends the tries at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pathplot {

// Enough that only a folder full of such names, or one that takes no name at all, fails.
inline constexpr unsigned kNameTries = 100;

// What a try to make a file of a name came to.
enum class TNameTry { Made, Taken, Failed };

// The name of a temporary beside the file `path`: its folder, a dot, its name cut to `longest`
// characters. `separators` are the characters that end a folder's name.
std::string TemporaryPrefix(std::string_view path, std::string_view separators,
                            std::size_t longest);
std::wstring TemporaryPrefix(std::wstring_view path, std::wstring_view separators,
                             std::size_t longest);

// Six random letters: the system's randomness, and the try's number mixed in, so that names
// differ from try to try even where the system has no randomness to give yet.
void RandomLetters(char (&letters)[6], unsigned attempt);

// Fills the system's randomness into `bytes`, or leaves them when it has none (per platform).
void RandomBytes(unsigned char* bytes, std::size_t count);

// Sets `name` to "PREFIX.XXXXXX" with new letters and calls `make(name.c_str())` until a try is
// not Taken, kNameTries tries at the most: the last try's outcome.
template <typename Char, typename Make>
TNameTry WithFreeName(std::basic_string_view<Char> prefix, std::basic_string<Char>& name,
                      Make make) {
  name.assign(prefix).append(1, Char('.')).append(6, Char('X'));
  TNameTry tried = TNameTry::Taken;
  for (unsigned attempt = 0; attempt < kNameTries && tried == TNameTry::Taken; ++attempt) {
    char letters[6];
    RandomLetters(letters, attempt);
    for (std::size_t i = 0; i < sizeof letters; ++i)
      name[name.size() - sizeof letters + i] = Char(letters[i]);
    tried = make(name.c_str());
  }
  return tried;
}

} // namespace pathplot
