/*
 * Feeds hand-built facts to the decision and checks the mode it returns, and in places the reason,
 * so the results do not depend on the graphics hardware or environment of the machine running the
 * tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/webview/render_mode.h"

using namespace hym::platform;

namespace {

RenderFacts gpu_machine(std::string driver) {
  RenderFacts facts;
  facts.has_render_node = true;
  facts.gl_driver = std::move(driver);
  return facts;
}

TEST(RenderMode, SoftwareGlOrNoGpuPaintsOnTheCpu) {
  RenderFacts no_node;  // a virtual machine or Xvfb with no graphics card
  RenderFacts no_gl;
  // The node exists but gl_driver stays nullopt, as when EGL offers no usable display.
  no_gl.has_render_node = true;
  // On its own this driver would give GPU painting, so a CPU result can only come from the flag.
  RenderFacts forced = gpu_machine("iris");
  forced.gl_forced_software = true;
  const struct {
    const char* what;
    RenderFacts facts;
  } cases[] = {
      {"no render node", no_node},
      {"no GL display", no_gl},
      {"swrast", gpu_machine("swrast")},
      {"kms_swrast", gpu_machine("kms_swrast")},
      {"llvmpipe renderer", gpu_machine("llvmpipe (LLVM 15.0.6, 256 bits)")},
      {"softpipe", gpu_machine("Softpipe")},
      {"LIBGL_ALWAYS_SOFTWARE", forced},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_render_mode(c.facts).mode, RenderMode::cpu) << c.what;
}

TEST(RenderMode, ARealGpuKeepsGpuPainting) {
  // The empty name stands for a display that EGL opened without naming its driver.
  for (const char* driver : {"iris", "radeonsi", "nouveau", "virtio_gpu", "NVIDIA", ""}) {
    const RenderDecision d = decide_render_mode(gpu_machine(driver));
    EXPECT_EQ(d.mode, RenderMode::gpu) << driver;
    EXPECT_FALSE(d.reason.empty());
  }
}

// The environment's own switch wins either way, read as WebKit reads it.
TEST(RenderMode, WebKitsSwitchInTheEnvironmentWins) {
  RenderFacts gpu = gpu_machine("iris");
  gpu.cpu_rendering_env = "1";
  EXPECT_EQ(decide_render_mode(gpu).mode, RenderMode::cpu);
  RenderFacts none;
  // These facts have no render node, so without the switch the decision would be CPU.
  none.cpu_rendering_env = "0";
  const RenderDecision d = decide_render_mode(none);
  EXPECT_EQ(d.mode, RenderMode::gpu);
  EXPECT_NE(d.reason.find("WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"), std::string::npos) << d.reason;
}

}  // namespace
