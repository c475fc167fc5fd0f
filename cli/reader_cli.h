// The command-line reader: the extraction over files, standard input and web addresses.
#pragma once

#include <iosfwd>

namespace reader {

class GbkText;

// Runs `article-extract` with its arguments, reading standard input from the descriptor in (-1 when
// standard input is closed) and writing to out and err. Returns the exit status: 0 when every input was
// read and every article written; 1 when any input could not be read or its result file (--output-dir)
// could not be written (each such input gets one line on err; the others still run), or standard output
// could not be written (one line on err, and the run stops); 2 for a usage error. The fatal report (exhausted
// memory) ends the process with 255 on its own.
int runCommandLineReader(int argc, char** argv, int in, std::ostream& out, std::ostream& err);

// Shows the fatal report on err in the terminal's encoding: unchanged where the locale's code set is a GB
// one, otherwise converted to UTF-8. The program installs it as the fatal-report sink.
void showFatalReport(const GbkText& report, std::ostream& err);

// Standard input, output and error as the program was started with them. A closed one is held on /dev/null
// opened the wrong way round, so that no file or connection the reader opens takes its number (and
// receives the articles meant for standard output) while every use of it still fails as on a closed one.
struct StandardStreams {
  bool inputOpen = true;
  bool outputOpen = true;
  bool errorOpen = true;
};
StandardStreams holdStandardStreams();

}  // namespace reader
