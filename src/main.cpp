#include "run/installer_run.hpp"

int main() {
  corvane::run();
  return 0;
}
