// A hello world linked with the same libraries as the tool (every bench program links the tool's
// layers), as the floor of startup_bench's comparison: what loading those libraries costs alone.

#include <cstdio>

int main() {
  std::puts("hello");
  return 0;
}
