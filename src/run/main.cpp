// The program's entry: no arguments, no configuration; everything comes from the console.
#include "run/driver.h"
#include "textio/termination.h"

int main() {
  textio::installtraps();
  static run::RunState state;
  run::runprogram(state);
  textio::endrun(0);
}
