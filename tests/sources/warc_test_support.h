// Web archives built in the tests, from pages and records written out in full.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace reader::testing {

inline std::string warcRecord(std::string_view type, std::string_view uri, std::string_view block) {
  std::string record = "WARC/1.0\r\nWARC-Type: ";
  record.append(type).append("\r\nWARC-Record-ID: <urn:uuid:0>\r\n");
  if (!uri.empty()) record.append("WARC-Target-URI: ").append(uri).append("\r\n");
  record.append("Content-Type: application/http; msgtype=response\r\nContent-Length: ")
      .append(std::to_string(block.size()))
      .append("\r\n\r\n")
      .append(block)
      .append("\r\n\r\n");
  return record;
}

inline std::string httpResponse(std::string_view contentType, std::string_view body) {
  std::string response = "HTTP/1.1 200 OK\r\nServer: test\r\n";
  if (!contentType.empty()) response.append("Content-Type: ").append(contentType).append("\r\n");
  return response.append("Content-Length: ")
      .append(std::to_string(body.size()))
      .append("\r\n\r\n")
      .append(body);
}

// body sent in chunks of chunkSize bytes, the way a server streaming a page sends it.
inline std::string chunkedResponse(std::string_view body, std::size_t chunkSize) {
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += chunkSize) {
    const std::string_view chunk = body.substr(at, chunkSize);
    char size[32];
    std::snprintf(size, sizeof size, "%zx;ext=1\r\n", chunk.size());
    response.append(size).append(chunk).append("\r\n");
  }
  return response.append("0\r\n\r\n");
}

// bytes compressed by zlib's deflate with the given window bits: 16 + MAX_WBITS a gzip member,
// MAX_WBITS a zlib stream, -MAX_WBITS raw deflate data.
inline std::string compressed(std::string_view bytes, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// One gzip member holding bytes.
inline std::string gzipMember(std::string_view bytes) {
  return compressed(bytes, 16 + MAX_WBITS);
}

// An HTTP response with the given status line and header lines (each ending in CR LF) before body.
inline std::string httpAnswer(std::string_view statusLine, std::string_view headers, std::string_view body) {
  std::string response(statusLine);
  return response.append("\r\n")
      .append(headers)
      .append("Content-Length: ")
      .append(std::to_string(body.size()))
      .append("\r\n\r\n")
      .append(body);
}

inline void writeBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace reader::testing
