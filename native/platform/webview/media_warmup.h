// The web view's media stack reads GStreamer's plugin registry when its process first touches
// media, and on a fresh home (or after plugins changed) it has to build the registry first: a
// scan of every plugin that holds the first play for seconds, and the page's main thread with it.
// Building it while the program starts, beside the window, leaves the web process a fresh one.
#pragma once

namespace hym::platform {

// Starts GStreamer once on a thread of its own, which brings the registry up to date; returns at
// once. Does nothing where GStreamer is not loaded (the web view's library carries it).
void warm_media_stack();

}  // namespace hym::platform
