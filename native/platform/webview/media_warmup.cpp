/*
 * Looks up GStreamer's initialiser in the running process and calls it on a detached thread, so
 * the caller does not wait and the outcome goes only to the log.
 */
#include "platform/webview/media_warmup.h"

#include <dlfcn.h>
#include <glib.h>

#include <string>
#include <thread>

#include "platform/core/log.h"

namespace hym::platform {

void warm_media_stack() {
  // Taken from the process rather than linked: WebKitGTK's library already loads GStreamer.
  using InitCheck = gboolean (*)(int*, char***, GError**);
  auto init_check = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gst_init_check"));
  if (!init_check) return;
  std::thread([init_check] {
    const gint64 start = g_get_monotonic_time();
    GError* error = nullptr;
    if (!init_check(nullptr, nullptr, &error)) {
      log_warn(std::string("the media stack did not start: ") + (error ? error->message : "no reason given"));
      if (error) g_error_free(error);
      return;
    }
    // The monotonic clock counts microseconds, so a difference of 2,500,000 is logged as 2500 ms.
    log_debug("media stack ready in " + std::to_string((g_get_monotonic_time() - start) / 1000) + " ms");
  }).detach();
}

}  // namespace hym::platform
