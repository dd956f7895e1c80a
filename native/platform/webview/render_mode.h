// Whether the web view paints on the GPU or on the CPU. With no graphics card, GL is Mesa's
// software rasteriser, and the web process's GPU painting threads crash inside it; painting on
// the CPU there is both safe and cheaper. A real GPU keeps GPU painting.
#pragma once

#include <optional>
#include <string>

namespace hym::platform {

enum class RenderMode { gpu, cpu };

// What the machine reports, gathered before the first web process starts.
struct RenderFacts {
  // WebKit's own switch when the environment already sets it (the user's choice wins).
  std::optional<std::string> cpu_rendering_env;
  // LIBGL_ALWAYS_SOFTWARE set to a true value: Mesa renders in software whatever the device.
  bool gl_forced_software = false;
  // A DRM render node (/dev/dri/renderD*) exists: a GPU driver is loaded.
  bool has_render_node = false;
  // The GL driver's name or renderer as EGL reports it ("iris", "swrast", "llvmpipe"...), empty
  // when EGL answered without naming it; nullopt when there is no usable GL display.
  std::optional<std::string> gl_driver;
};

struct RenderDecision {
  RenderMode mode;
  std::string reason;
};

RenderDecision decide_render_mode(const RenderFacts& facts);

// Gathers this machine's facts. The GL driver is asked only where a render node exists: without
// one there is nothing but software, and loading a driver costs start-up time.
RenderFacts probe_render_facts();

// Decides once, sets WebKit's switch for the web processes to come, and logs the decision.
RenderMode apply_render_mode();

}  // namespace hym::platform
