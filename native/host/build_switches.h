// What sets one build of the program apart from another: the crash-report endpoint and the
// switches of the test builds. Each program links one definition (build_switches.cpp, compiled
// with that program's definitions), so start-up itself is compiled once for all of them.
#pragma once

namespace hym::host {

struct BuildSwitches {
  const char* crash_dsn;      // the build's crash-report endpoint; empty sends nothing
  bool context_panics;        // context creation fails on purpose
  bool dsn_from_environment;  // the endpoint is read from HYM_TEST_CRASH_DSN
  bool crash_trigger;         // HYM_TEST_CRASH makes the program crash after start-up
  // The update feed and key come from HYM_TEST_UPDATER_*, and HYM_TEST_PAGE_SCRIPT names a script
  // that runs at the page's start before its own, so an update test sets the pace of the boot's limits.
  bool updater_from_environment;
  // HYM_SHELL_OPENER replaces the program that opens addresses, and HYM_DEVTOOLS lets the web
  // view's inspector open: the shipped program reads neither.
  bool tools_from_environment;
};

extern const BuildSwitches kBuildSwitches;

}  // namespace hym::host
