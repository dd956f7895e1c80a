/* The modules carried in the program's file: the web view's (host_app.cpp loads it) and the
 * GIO module that orders the socket address types (gio_type_order.cpp writes it out). */
__asm__(
    ".section .rodata.hym_webview_module,\"a\"\n"
    ".balign 64\n"
    ".globl hym_webview_module_begin\n"
    "hym_webview_module_begin:\n"
    ".incbin \"" HYM_WEBVIEW_MODULE
    "\"\n"
    ".globl hym_webview_module_end\n"
    "hym_webview_module_end:\n"
    ".previous\n");
__asm__(
    ".section .rodata.hym_gio_types_module,\"a\"\n"
    ".balign 64\n"
    ".globl hym_gio_types_module_begin\n"
    "hym_gio_types_module_begin:\n"
    ".incbin \"" HYM_GIO_TYPES_MODULE
    "\"\n"
    ".globl hym_gio_types_module_end\n"
    "hym_gio_types_module_end:\n"
    ".previous\n");
