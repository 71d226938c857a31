// The command line's output files, written whole or not at all: each goes to a temporary name in
// its own folder and is renamed to its name when complete, so that a run that fails or is
// interrupted never leaves a half-written file that looks complete, and an earlier file of that
// name stays as it was. Devices, pipes and links are written in place (/dev/full stays a device).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct OutputFile {
  std::string name;  // as named on the command line
  std::string path;  // where the text goes meanwhile: the temporary, or the name itself
  bool staged = false;
  // A FIFO's writing end, opened to find that a reader is there and held until the output is done,
  // so that the reader does not take its closing for the end of the output.
  int fifo_hold = -1;
};

// The file a name reaches: absolute, every link followed (also one whose target does not exist
// yet), "." and ".." resolved against the folders they are in.
std::string destination(const std::string& name);

struct NamedOutput {
  std::string option;  // "--cif"
  std::string file;
};

struct OutputClash {
  std::string option;   // of the output at fault
  std::string message;  // "'o.txt' is named for --cif too"
};

// The first output that would reach a data set or an output before it: the same file by its
// destination, or under another name (a hard link). Plots of one spelling are left to the plots'
// own check.
std::optional<OutputClash> outputclash(const std::vector<std::string>& datasets,
                                       const std::vector<NamedOutput>& outputs);
// The same for `count` outputs, the i-th made by output(i) when it is needed, so that the plots of
// a long run need not all be named at once.
std::optional<OutputClash> outputclash(const std::vector<std::string>& datasets, std::size_t count,
                                       const std::function<NamedOutput(std::size_t)>& output);

// Makes the temporary (created, empty). False, with errno set, when the folder cannot take it,
// or when the name is a FIFO that nobody reads (EPIPE).
bool stageoutput(const std::string& name, OutputFile& out);

// Renames the temporary to the name. False, with errno set, when that fails; the temporary is
// removed then. Called (or discardoutput) once the output is closed, also for one written in place.
bool commitoutput(OutputFile& out);

// Removes the temporary, leaving the name as it was.
void discardoutput(OutputFile& out);

// A stop signal (SIGINT, SIGTERM, SIGHUP and the others that end a run) removes the temporaries
// and ends the run with 128 + its number, as the dialog ends; SIGPIPE and SIGXFSZ are ignored, so
// that a reader that goes away or a file-size limit makes a failed write, not a silent death.
void installsignals();

}  // namespace cli
