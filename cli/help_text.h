// The reader's --help, written for people: the option parser's own annotations (types, ranges, the
// options one excludes) never show; each option is shown with the name of its value and a few plain
// words, wrapped to the width the help is read in. The manual page and the bash completion are made
// from the same text.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reader {

// Lays out article-extract's --help:
//
//   Usage: article-extract [OPTIONS] [INPUT...]
//   the app's description, one paragraph per line of it
//
//   Options:
//     -j, --jobs N              its description, wrapped in a column of its own
//         --json                (a long option alone lines up with the long names beside short ones)
//
//   Exit status:
//     0    what it means
//
// An option's value name is its option_text ("N", "FILE", "utf-8|gbk"); a flag has none. A line break in
// a description starts a new line in its column. The first column is as wide as the longest name that
// leaves two spaces before the description; a longer name has its description on the lines below.
class HelpText : public CLI::Formatter {
 public:
  // width: the columns every line fits in (words longer than a line still stand whole on their own).
  // exitStatuses: (status, meaning) in the order shown.
  HelpText(std::size_t width, std::vector<std::pair<std::string, std::string>> exitStatuses);

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

 private:
  std::size_t width_;
  std::vector<std::pair<std::string, std::string>> exitStatuses_;
};

// The width --help is wrapped to when written to the descriptor fd: the terminal's width when fd is a
// terminal (at least 40 columns, so the descriptions keep a column of their own), else 80.
std::size_t helpWidth(int fd);

// text wrapped into lines of at most width columns (UTF-8 characters), breaking at spaces; each line
// break in text starts a new line. A word longer than width stands alone on a line of its own.
std::vector<std::string> wrappedLines(std::string_view text, std::size_t width);

}  // namespace reader
