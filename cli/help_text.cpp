#include "cli/help_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace reader {
namespace {

// The widest first column: past it a name takes a line of its own and its description starts below, so
// that a long value name ("auto|gbk|utf-8|big5|gb18030") does not squeeze every description.
constexpr std::size_t WidestNameColumn = 28;
constexpr std::size_t Gap = 2;  // spaces between a name and its description

// Columns taken by UTF-8 text: one per character (the help holds no double-width characters).
std::size_t columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Lines of (name, description) pairs: the descriptions in a column that starts where the widest name
// that fits before it ends, wrapped to width.
void appendTable(std::string& help, const std::vector<std::pair<std::string, std::string>>& rows,
                 std::size_t width) {
  std::size_t column = 0;
  for (const auto& [name, description] : rows) {
    if (columns(name) + Gap <= WidestNameColumn) column = std::max(column, columns(name) + Gap);
  }
  // On a narrow terminal the descriptions keep at least half of the line.
  column = std::min(column, width / 2);
  for (const auto& [name, description] : rows) {
    const std::vector<std::string> lines = wrappedLines(description, width - column);
    std::size_t next = 0;
    help += name;
    if (columns(name) + Gap <= column && !lines.empty()) {
      help += std::string(column - columns(name), ' ') + lines[0];
      next = 1;
    }
    help += '\n';
    for (; next < lines.size(); ++next) help += std::string(column, ' ') + lines[next] + '\n';
  }
}

}  // namespace

std::vector<std::string> wrappedLines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    std::string line;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      const std::size_t wordStart = paragraph.find_first_not_of(' ', at);
      if (wordStart == std::string_view::npos) break;
      const std::size_t wordEnd = std::min(paragraph.find(' ', wordStart), paragraph.size());
      const std::string_view word = paragraph.substr(wordStart, wordEnd - wordStart);
      if (!line.empty() && columns(line) + 1 + columns(word) > width) {
        lines.push_back(std::move(line));
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
      at = wordEnd;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

HelpText::HelpText(std::size_t width, std::vector<std::pair<std::string, std::string>> exitStatuses)
    : width_(width), exitStatuses_(std::move(exitStatuses)) {}

std::string HelpText::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const {
  std::string help = "Usage: " + (name.empty() ? app->get_name() : name);
  const std::vector<const CLI::Option*> named =
      app->get_options([](const CLI::Option* option) { return option->nonpositional(); });
  if (!named.empty()) help += " [OPTIONS]";
  for (const CLI::Option* positional :
       app->get_options([](const CLI::Option* option) { return option->get_positional(); }))
    help += " [" + positional->get_name(true, false) + "...]";
  help += '\n';
  for (const std::string& line : wrappedLines(app->get_description(), width_)) help += line + '\n';

  // Short names first, then long ones; an option without a short name lines up its long one with those
  // beside a short name ("  -j, --jobs N" over "      --json").
  std::vector<std::pair<std::string, std::string>> rows;
  for (const CLI::Option* option : named) {
    std::string names;
    for (const std::string& shortName : option->get_snames()) names += "-" + shortName + ", ";
    if (names.empty()) names = "    ";
    for (const std::string& longName : option->get_lnames()) names += "--" + longName + ", ";
    names.resize(names.size() - 2);
    if (!option->get_option_text().empty()) names += " " + option->get_option_text();
    rows.emplace_back("  " + names, option->get_description());
  }
  if (!rows.empty()) {
    help += "\nOptions:\n";
    appendTable(help, rows, width_);
  }

  if (!exitStatuses_.empty()) {
    std::vector<std::pair<std::string, std::string>> statuses;
    for (const auto& [status, meaning] : exitStatuses_) statuses.emplace_back("  " + status, meaning);
    help += "\nExit status:\n";
    appendTable(help, statuses, width_);
  }
  return help;
}

std::size_t helpWidth(int fd) {
  winsize size{};
  if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::max<std::size_t>(size.ws_col, 40);
  return 80;
}

}  // namespace reader
