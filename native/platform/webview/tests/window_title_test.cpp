/*
 * Opens a real GTK window around a web view and checks that the window's title follows the page's.
 * Scripts run in the web process, so a new title reaches the window later, through the main loop.
 * The checks therefore turn the loop until the expected title shows or time runs out, rather than
 * comparing once.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "platform/webview/window_title.h"

using namespace hym::platform;

namespace {

// Runs the main loop until the window carries `expected` or five seconds have passed.
bool title_becomes(GtkWindow* window, const std::string& expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (expected == gtk_window_get_title(window)) return true;
    // The call does not block, so the deadline is still checked when no events arrive.
    g_main_context_iteration(nullptr, FALSE);
  }
  // A last look catches a title that arrived during the final turn.
  return expected == gtk_window_get_title(window);
}

void set_page_title(WebKitWebView* view, const std::string& title) {
  // The title is placed between the quotes as it is, so callers pass text without quotes,
  // backslashes or line breaks.
  const std::string script = "document.title = " + std::string("\"") + title + "\";";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

TEST(WindowTitle, FollowsThePageAndFallsBackToTheConfiguredTitle) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_window_set_title(GTK_WINDOW(window), "Hymnarion");
  follow_page_title(GTK_WINDOW(window), view, "Hymnarion");

  // Until the page has a title, the configured one stays.
  webkit_web_view_load_html(view, "<html><body>sem título</body></html>", "about:blank");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (webkit_web_view_is_loading(view) && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, TRUE);
  ASSERT_FALSE(webkit_web_view_is_loading(view));
  EXPECT_TRUE(title_becomes(GTK_WINDOW(window), "Hymnarion"));

  // The empty title sits between two real ones, so the window has to return to the configured
  // title and then leave it again.
  for (const auto& [page, shown] : {std::pair<std::string, std::string>{"Aleluia — Coral", "Aleluia — Coral"},
                                    {"", "Hymnarion"},
                                    {"Hino 42 — Louvor", "Hino 42 — Louvor"}}) {
    set_page_title(view, page);
    EXPECT_TRUE(title_becomes(GTK_WINDOW(window), shown))
        << "page title \"" << page << "\", window shows \"" << gtk_window_get_title(GTK_WINDOW(window)) << "\"";
  }
  gtk_widget_destroy(window);
}
