# Build settings that belong to a deployment. The defaults point at the local backend
# stand-in and at loopback, so a fresh build runs on this machine with no account anywhere.
set(HYM_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING "Backend address (REST, auth, realtime, storage, functions)")
set(HYM_CRASH_DSN "" CACHE STRING "Crash-report endpoint; empty sends nothing")
# The updater fetches its feed over https only; a backend without https gets no feed address.
if(HYM_BACKEND_URL MATCHES "^https://")
  set(hym_default_feed "${HYM_BACKEND_URL}/storage/v1/object/public/app-releases/latest.json")
else()
  set(hym_default_feed "")
endif()
set(HYM_UPDATER_ENDPOINT "${hym_default_feed}" CACHE STRING "Update feed address (https)")
set(HYM_UPDATER_PUBKEY "" CACHE STRING "Base64 minisign public key that signs updates")
set(HYM_FFMPEG_RELEASE_BASE "https://github.com/eugeneware/ffmpeg-static" CACHE STRING "Base address of the ffmpeg release downloads")
set(HYM_YTDLP_RELEASE_BASE "https://github.com" CACHE STRING "Base address of the yt-dlp release downloads")
set(HYM_BACKEND_SECOND_DOMAIN "" CACHE STRING "The backend vendor's second domain (e.g. vendor.example); its subdomains are reached over https; empty for none")
if(HYM_BACKEND_SECOND_DOMAIN AND NOT HYM_BACKEND_SECOND_DOMAIN MATCHES "^([a-z0-9-]+\\.)+[a-z0-9-]+$")
  message(FATAL_ERROR "HYM_BACKEND_SECOND_DOMAIN must be a bare domain such as vendor.example, not ${HYM_BACKEND_SECOND_DOMAIN}")
endif()
set(HYM_STORAGE_API_HOST "www.googleapis.com" CACHE STRING "Storage provider API host for resumable uploads")
