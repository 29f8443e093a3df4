/*
 * Hands control to run() and exits with the code it returns.
 */
#include "lib.hpp"

int main() {
  return vlmr::run();
}
