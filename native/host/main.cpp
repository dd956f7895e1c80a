/*
 * Hands the process to the bootstrap, which never returns here.
 */
#include "host/run.h"

int main(int argc, char** argv) { hym::host::run(argc, argv); }
