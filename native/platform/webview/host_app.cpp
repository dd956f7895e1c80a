#include "platform/webview/host_app.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/webview/carried_modules.h"
#include "platform/webview/gio_type_order.h"
#include "platform/webview/toolkit.h"

namespace hym::platform {
namespace {

// Hands the carried module to the loader through an in-memory file: the program stays one
// file, so an update that replaces it replaces the module too.
const WebViewToolkit& load_toolkit() {
  const int fd = memfd_create("hymnarion-webview", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("web view module: memfd: ") + std::strerror(errno));
  if (!write_carried(fd, hym_webview_module_begin, hym_webview_module_end)) {
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(std::string("web view module: write: ") + std::strerror(error));
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);  // the loader keeps its own mapping
  if (!handle) throw std::runtime_error(std::string("web view module: ") + dlerror());
  auto entry = reinterpret_cast<decltype(&hym_webview_toolkit)>(dlsym(handle, "hym_webview_toolkit"));
  if (!entry) throw std::runtime_error("web view module: no entry");
  return *entry();
}

const WebViewToolkit& toolkit() {
  static const WebViewToolkit& loaded = load_toolkit();
  return loaded;
}

}  // namespace

std::shared_ptr<Host> build_host(HostBuilder builder, AppContext context, HostOptions options) {
  // Before the toolkit starts threads of its own, as it changes the environment.
  install_gio_type_order(gio_type_order_parent());
  const WebViewToolkit& tk = toolkit();
  if (std::string error = tk.init(); !error.empty()) throw std::runtime_error(error);
  auto app = std::make_shared<Host>(std::move(context), std::move(builder), options, tk.make_backend());
  app->start();
  return app;
}

void run_host(const std::shared_ptr<Host>& app) {
  const int code = app->run();
  std::fflush(nullptr);
  // The process ends here, from the loop: nothing after the run call executes.
  std::_Exit(code);
}

std::vector<std::shared_ptr<Plugin>> make_window_plugins() { return toolkit().window_plugins(); }

}  // namespace hym::platform
