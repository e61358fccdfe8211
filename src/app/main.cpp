// Entry point: parses the command line and runs the chosen mode.
#include <cstdio>

int main() {
  std::puts("tirn: not playable yet");
  return 0;
}
