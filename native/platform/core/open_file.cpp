/*
 * Closes an OpenFile's descriptor on destruction, skipping negative ones.
 */
#include <unistd.h>

#include "ipc.h"

namespace hym::platform {

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace hym::platform
