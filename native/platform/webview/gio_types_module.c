/* A GIO module that the web view's processes load at their first GIO lookup, which they make on
 * their main thread at start: it registers the socket address types there, before a worker
 * thread can race the main thread for them (gio_type_order.h says why). It adds nothing to
 * GIO's extension points. */
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

G_MODULE_EXPORT void g_io_module_load(GIOModule* module) {
  (void)module;
  g_type_ensure(G_TYPE_INET_SOCKET_ADDRESS);
  g_type_ensure(G_TYPE_PROXY_ADDRESS);
  g_type_ensure(G_TYPE_UNIX_SOCKET_ADDRESS);
  g_type_ensure(G_TYPE_NATIVE_SOCKET_ADDRESS);
}

G_MODULE_EXPORT void g_io_module_unload(GIOModule* module) { (void)module; }
