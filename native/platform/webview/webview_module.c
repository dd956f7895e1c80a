/* The web view's module, carried in the program's file (host_app.cpp loads it). */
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
