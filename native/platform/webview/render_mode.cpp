/*
 * Settles where the web view paints in three steps: a probe gathers facts from the environment,
 * /dev/dri and EGL, a pure decision turns them into a mode and a reason, and a last step writes a
 * CPU choice back into the environment and logs the result. The probe stops at the first fact that
 * settles the matter, and the decision tests the facts in the same order, so fields left at their
 * defaults by an early stop are not consulted.
 */
#include "platform/webview/render_mode.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/core/log.h"

namespace hym::platform {
namespace {

constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Mesa's software rasterisers, by the names EGL and GL give them.
bool is_software_driver(const std::string& driver) {
  // Matching is by substring on the lowered name, so "kms_swrast" and "llvmpipe (LLVM 15.0.6, 256
  // bits)" both count as software while "iris" does not.
  const std::string name = lower(driver);
  constexpr std::array<std::string_view, 4> kSoftware = {"swrast", "llvmpipe", "softpipe", "software"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

// Unset, empty, "0" and "false" in any letter case are off; other text is on, even "no".
bool truthy(const char* value) { return value && *value && std::string_view(value) != "0" && lower(value) != "false"; }

bool has_render_node() {
  std::error_code ec;
  // With the error code passed in, a /dev/dri that cannot be opened gives an empty range, so the
  // answer is false instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// The driver behind the render node, through Mesa's surfaceless platform (no window system
// needed). libEGL is opened here rather than linked: WebKit itself needs it, so it is present.
std::optional<std::string> egl_driver_name() {
  void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  auto get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib, "eglGetProcAddress"));
  auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(dlsym(lib, "eglInitialize"));
  auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(dlsym(lib, "eglTerminate"));
  auto query = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(lib, "eglQueryString"));
  std::optional<std::string> driver;
  if (get_proc && initialize && terminate && query) {
    auto platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
    auto driver_name = reinterpret_cast<const char* (*)(EGLDisplay)>(get_proc("eglGetDisplayDriverName"));
    EGLDisplay display =
        platform_display ? platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : nullptr;
    if (display != EGL_NO_DISPLAY && initialize(display, nullptr, nullptr)) {
      const char* name = driver_name ? driver_name(display) : nullptr;
      // The extension that names the driver may be absent or answer null, so the vendor string
      // stands in. If that is null too, the result is an empty string, which still tells a working
      // display from nullopt.
      if (!name) name = query(display, EGL_VENDOR);
      driver = name ? name : "";
      terminate(display);
    }
  }
  // The library stays loaded: Mesa's drivers do not all survive being unloaded.
  return driver;
}

}  // namespace

RenderDecision decide_render_mode(const RenderFacts& facts) {
  if (facts.cpu_rendering_env) {
    // WebKit's own reading: any value but "0" paints on the CPU.
    const bool cpu = *facts.cpu_rendering_env != "0";
    return {cpu ? RenderMode::cpu : RenderMode::gpu,
            std::string(kCpuRenderingVariable) + "=" + *facts.cpu_rendering_env + " is set"};
  }
  if (facts.gl_forced_software) return {RenderMode::cpu, "LIBGL_ALWAYS_SOFTWARE makes GL a software renderer"};
  if (!facts.has_render_node) return {RenderMode::cpu, "there is no GPU device (no render node)"};
  // This check must stay ahead of the lines below, which dereference gl_driver.
  if (!facts.gl_driver) return {RenderMode::cpu, "GL is not available"};
  if (is_software_driver(*facts.gl_driver)) {
    return {RenderMode::cpu, "the GL driver is a software renderer (" + *facts.gl_driver + ")"};
  }
  return {RenderMode::gpu, "the GL driver is " + (facts.gl_driver->empty() ? "unnamed" : *facts.gl_driver)};
}

RenderFacts probe_render_facts() {
  RenderFacts facts;
  if (const char* v = g_getenv(kCpuRenderingVariable)) facts.cpu_rendering_env = v;
  facts.gl_forced_software = truthy(g_getenv("LIBGL_ALWAYS_SOFTWARE"));
  if (facts.cpu_rendering_env || facts.gl_forced_software) return facts;
  facts.has_render_node = has_render_node();
  if (facts.has_render_node) facts.gl_driver = egl_driver_name();
  return facts;
}

RenderMode apply_render_mode() {
  // A GPU decision leaves the environment as it was, with the switch either unset or already "0".
  const RenderDecision decision = decide_render_mode(probe_render_facts());
  // Read by each web process when it starts; set before the first one does.
  if (decision.mode == RenderMode::cpu) g_setenv(kCpuRenderingVariable, "1", TRUE);
  log_warn(std::string("the web view paints on the ") + (decision.mode == RenderMode::cpu ? "CPU" : "GPU") + ": " +
           decision.reason);
  return decision.mode;
}

}  // namespace hym::platform
