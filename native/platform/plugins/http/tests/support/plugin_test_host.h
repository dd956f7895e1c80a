// Kept for the tests outside the plugins that still include the host by this path.
#pragma once

#include "platform/plugins/testing/plugin_test_host.h"
