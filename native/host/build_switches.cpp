#include "host/build_switches.h"

#ifndef HYM_CRASH_DSN
#define HYM_CRASH_DSN ""
#endif

namespace hym::host {

#ifdef HYM_TEST_CONTEXT_PANIC
constexpr bool kContextPanics = true;
#else
constexpr bool kContextPanics = false;
#endif
#ifdef HYM_TEST_DSN_FROM_ENVIRONMENT
constexpr bool kDsnFromEnvironment = true;
#else
constexpr bool kDsnFromEnvironment = false;
#endif
#ifdef HYM_TEST_CRASH_TRIGGER
constexpr bool kCrashTrigger = true;
#else
constexpr bool kCrashTrigger = false;
#endif
#ifdef HYM_TEST_UPDATER_FROM_ENVIRONMENT
constexpr bool kUpdaterFromEnvironment = true;
#else
constexpr bool kUpdaterFromEnvironment = false;
#endif

const BuildSwitches kBuildSwitches = {HYM_CRASH_DSN, kContextPanics, kDsnFromEnvironment, kCrashTrigger,
                                      kUpdaterFromEnvironment};

}  // namespace hym::host
