// The reader's window program: one window, one command, nothing stored between runs.
#include "app/reader_program.h"

int main(int argc, char* argv[]) {
  return reader::runReaderProgram(argc, argv);
}
