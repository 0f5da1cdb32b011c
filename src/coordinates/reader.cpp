#include "coordinates/reader.h"

#include <unistd.h>

namespace pathplot {

TInputFile::~TInputFile() { CloseInput(*this); }

void OpenInput(TInputFile&) {}
TPath ReadPath(TInputFile&) { return {}; }
void CloseInput(TInputFile& sub) {
  if (sub.fd >= 0)
    ::close(sub.fd);
  sub.fd = -1;
}

} // namespace pathplot
