// The main window's title follows the page's document title.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace hym::platform {

// From now on, every title the page sets becomes the window's title; an empty page title
// (no <title>, or document.title = "") gives the window back its configured title.
void follow_page_title(GtkWindow* window, WebKitWebView* view, const std::string& configured_title);

}  // namespace hym::platform
