// The program's entry. Without arguments the console dialog, everything from the console; with
// arguments the command line, which names its data sets and options there.
#include <cstddef>
#include <span>

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "run/driver.h"
#include "textio/console.h"
#include "textio/termination.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed standard stream must not hand its number to an output.
  if (!textio::keepstandardstreams()) return 1;
  if (argc > 1) {
    // No floating-point traps here: a data set whose numbers run out of range fails as a value
    // and the others are still refined.
    cli::installsignals();
    return cli::commandline(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  }
  textio::installtraps();
  static run::RunState state;
  run::runprogram(state);
  textio::endrun(0);
}
