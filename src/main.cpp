#include "run/gui.hpp"

int main() {
  corvane::run();
  return 0;
}
