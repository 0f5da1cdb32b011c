// The randomness of temporary names on POSIX systems (Linux).
#include "check/temporary_name.h"

#include <sys/random.h>

namespace pathplot {

void RandomBytes(unsigned char* bytes, std::size_t count) {
  // Never waits: before the system has gathered randomness, the try's number varies the name.
  if (::getrandom(bytes, count, GRND_NONBLOCK) < 0)
    bytes[0] = 0;
}

} // namespace pathplot
