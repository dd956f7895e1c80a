// Settings that every libcurl transfer of the host shares.
#pragma once

#include <curl/curl.h>

namespace hym::platform {

// http and https only (redirects too), full certificate and host-name checks. The trusted
// roots are the system's, or the bundle named by CURL_CA_BUNDLE or SSL_CERT_FILE.
void apply_curl_defaults(CURL* easy);

}  // namespace hym::platform
