/* Stands in for a downloaded tool: a real executable that says who it is. */
#include <stdio.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  puts("hymnarion tiny tool");
  return 0;
}
