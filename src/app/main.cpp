// qk5mouse: the skinned window and tray companion. The window arrives with
// its own work; until then the program explains what to use instead.
#include <cstdio>

int main() {
  std::fputs("qk5mouse: the window is not built yet; use qk5ctl (see qk5ctl --help).\n", stderr);
  return 1;
}
