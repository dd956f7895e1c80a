#include "host/build_switches.h"

// A program's build definitions set what differs from the product: the endpoint, and each test
// switch it has as 1.
#ifndef HYM_CRASH_DSN
#define HYM_CRASH_DSN ""
#endif
#ifndef HYM_TEST_CONTEXT_PANIC
#define HYM_TEST_CONTEXT_PANIC 0
#endif
#ifndef HYM_TEST_DSN_FROM_ENVIRONMENT
#define HYM_TEST_DSN_FROM_ENVIRONMENT 0
#endif
#ifndef HYM_TEST_CRASH_TRIGGER
#define HYM_TEST_CRASH_TRIGGER 0
#endif
#ifndef HYM_TEST_UPDATER_FROM_ENVIRONMENT
#define HYM_TEST_UPDATER_FROM_ENVIRONMENT 0
#endif
#ifndef HYM_TEST_TOOLS_FROM_ENVIRONMENT
#define HYM_TEST_TOOLS_FROM_ENVIRONMENT 0
#endif

namespace hym::host {

const BuildSwitches kBuildSwitches = {HYM_CRASH_DSN,
                                      HYM_TEST_CONTEXT_PANIC != 0,
                                      HYM_TEST_DSN_FROM_ENVIRONMENT != 0,
                                      HYM_TEST_CRASH_TRIGGER != 0,
                                      HYM_TEST_UPDATER_FROM_ENVIRONMENT != 0,
                                      HYM_TEST_TOOLS_FROM_ENVIRONMENT != 0};

}  // namespace hym::host
