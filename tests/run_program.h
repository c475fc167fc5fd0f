// Runs one of the reader's programs as a user would, capturing what it prints.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_helpers.h"

namespace reader::testing {

// Standard error's lines without the summary that a batch of more than one input ends with
// ("article-extract: 3 pages read, 1 failed, …", "article-extract: 1 page read, …").
inline std::vector<std::string> reportLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = std::min(err.find('\n', start), err.size());
    lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  if (!lines.empty() && lines.back().rfind("article-extract: ", 0) == 0 &&
      (lines.back().find(" pages read, ") != std::string::npos ||
       lines.back().find(" page read, ") != std::string::npos))
    lines.pop_back();
  return lines;
}

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs program with args; stdinBytes go to its standard input.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& stdinBytes = "") {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("reader-run-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "in", out = dir / "out", err = dir / "err";
  {
    std::FILE* file = std::fopen(in.c_str(), "wb");
    std::fwrite(stdinBytes.data(), 1, stdinBytes.size(), file);
    std::fclose(file);
  }
  std::string command = shellQuoted(program);
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  command += " <" + shellQuoted(in) + " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
  const int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  fs::remove_all(dir);
  return run;
}

}  // namespace reader::testing
