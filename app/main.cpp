// skyvexer: the game's program.
#include <cstdio>

int main() {
  std::puts("Skyvexer!");
  return 0;
}
