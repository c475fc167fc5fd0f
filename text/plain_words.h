// The few failures every part of the reader words alike, so that a page over the limit or a system error
// reads the same from a file, standard input, an archive, the web or the output folder.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace reader {

// What the system says of errno value error: "No such file or directory".
inline std::string errnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// A page refused for its size: "larger than 1048576 bytes".
inline std::string largerThanText(std::size_t maxBytes) {
  return "larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace reader
