// The randomness of temporary names on Windows.
#include "check/temporary_name.h"

#include <random>

namespace pathplot {

void RandomBytes(unsigned char* bytes, std::size_t count) {
  std::random_device random;
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(random());
}

} // namespace pathplot
