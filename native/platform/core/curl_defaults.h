// Settings that every libcurl transfer of the program shares.
#pragma once

#include <curl/curl.h>

namespace hym::platform {

// Initialises libcurl for the process, once; call it before the first curl_easy_init.
void init_curl();

// http and https only (redirects too), and no signals from the resolver. Initialises libcurl.
void restrict_curl_to_http(CURL* easy);

// restrict_curl_to_http plus full certificate and host-name checks and TCP keep-alive. The
// trusted roots are the system's, or the bundle named by CURL_CA_BUNDLE or SSL_CERT_FILE.
void apply_curl_defaults(CURL* easy);

}  // namespace hym::platform
