#include "host/crash_setup.h"

#include <csignal>
#include <cstdlib>

namespace hym::host {

namespace {
std::shared_ptr<crash::Client>& client_slot() {
  static std::shared_ptr<crash::Client> client;
  return client;
}
}  // namespace

void start_crash_reporting(const std::string&, int, char**) {}

std::shared_ptr<crash::Client> crash_client() { return client_slot(); }

void crash_now() {
  volatile int* p = nullptr;
  *p = 1;
  std::abort();
}

}  // namespace hym::host
