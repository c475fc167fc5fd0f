#include "sources/warc_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "sources/page_input.h"
#include "sources/warc_test_support.h"

namespace reader {
namespace {

using namespace testing;

struct Built {
  std::vector<std::string> records;  // every record, in order
  std::vector<std::string> uris;     // the pages the archive holds, in order
  std::vector<std::string> pages;
  std::size_t skipped = 0;
};

std::vector<std::string> corpusPages(std::size_t count) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(READER_CORPUS_DIR)) {
    if (entry.path().extension() == ".html") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> pages;
  for (std::size_t i = 0; i < count && i < paths.size(); ++i) pages.push_back(readFile(paths[i].string()));
  return pages;
}

// A crawl's archive in small: its info record, then for each page a request and a response, one of them
// chunked, and between them a response that is an image.
Built crawl() {
  Built built;
  built.records.push_back(warcRecord("warcinfo", "", "software: test\r\n"));
  ++built.skipped;
  const std::vector<std::string> pages = corpusPages(3);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string uri =
        "http://news.example.cn/a/" + std::to_string(i) + ".shtml?id=" + std::to_string(i) + "&x=y";
    built.records.push_back(warcRecord("request", uri, "GET /a HTTP/1.1\r\nHost: news.example.cn\r\n\r\n"));
    ++built.skipped;
    const std::string block = i == 1 ? chunkedResponse(pages[i], 1000)
                                     : httpResponse(i == 0 ? "text/html; charset=gbk" : "", pages[i]);
    built.records.push_back(warcRecord("response", i == 2 ? "<" + uri + ">" : uri, block));
    built.uris.push_back(uri);
    built.pages.push_back(pages[i]);
    if (i == 0) {
      built.records.push_back(
          warcRecord("response", "http://news.example.cn/logo.png", httpResponse("image/png", "\x89PNG")));
      ++built.skipped;
    }
  }
  return built;
}

enum class Packing { Plain, GzipPerRecord, GzipWhole };

std::string pack(const std::vector<std::string>& records, Packing packing) {
  std::string plain, perRecord;
  for (const std::string& record : records) {
    plain += record;
    perRecord += gzipMember(record);
  }
  switch (packing) {
    case Packing::Plain:
      return plain;
    case Packing::GzipPerRecord:
      return perRecord;
    case Packing::GzipWhole:
      return gzipMember(plain);
  }
  return plain;
}

struct ReadBack {
  std::vector<WarcPage> pages;
  std::string error;
  std::size_t skipped = 0;
};

ReadBack readAll(const std::string& path, std::size_t maxPageBytes = std::size_t{64} << 20) {
  WarcReader reader(path, maxPageBytes);
  ReadBack back;
  while (std::optional<WarcPage> page = reader.next()) back.pages.push_back(std::move(*page));
  back.error = reader.error();
  back.skipped = reader.skippedRecords();
  return back;
}

std::string tempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/" + name;
}

const std::pair<Packing, const char*> kPackings[] = {{Packing::Plain, "plain.warc"},
                                                     {Packing::GzipPerRecord, "members.warc.gz"},
                                                     {Packing::GzipWhole, "whole.warc.gz"}};

TEST(WarcReader, HtmlResponsesInOrderWhateverThePacking) {
  const Built built = crawl();
  for (const auto& [packing, name] : kPackings) {
    const std::string path = tempPath(name);
    writeBytes(path, pack(built.records, packing));
    const ReadBack back = readAll(path);
    EXPECT_EQ(back.error, "") << name;
    EXPECT_EQ(back.skipped, built.skipped) << name;
    ASSERT_EQ(back.pages.size(), built.pages.size()) << name;
    for (std::size_t i = 0; i < built.pages.size(); ++i) {
      EXPECT_EQ(back.pages[i].targetUri, built.uris[i]) << name;
      EXPECT_TRUE(back.pages[i].payload.view() == built.pages[i]) << name << " page " << i;
      EXPECT_FALSE(back.pages[i].tooLarge);
    }
  }
}

// Thousands of records of uneven sizes, so that header lines and record ends fall across every point
// of the reader's buffers.
TEST(WarcReader, RecordsAcrossBufferBoundaries) {
  std::vector<std::string> records;
  std::vector<std::string> bodies;
  for (int i = 0; i < 3000; ++i) {
    std::string body =
        "<p>" + std::string(static_cast<std::size_t>(i * 37 % 701), 'a' + static_cast<char>(i % 26)) + "</p>";
    if (i % 3 == 0)
      records.push_back(warcRecord("request", "http://a/" + std::to_string(i), "GET / HTTP/1.1\r\n\r\n"));
    records.push_back(
        warcRecord("response", "http://a/" + std::to_string(i), httpResponse("text/html", body)));
    bodies.push_back(body);
  }
  for (const auto& [packing, name] : kPackings) {
    const std::string path = tempPath(std::string("many-") + name);
    writeBytes(path, pack(records, packing));
    const ReadBack back = readAll(path);
    EXPECT_EQ(back.error, "") << name;
    ASSERT_EQ(back.pages.size(), bodies.size()) << name;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      ASSERT_EQ(back.pages[i].payload.bytes(), bodies[i]) << name << " page " << i;
      ASSERT_EQ(back.pages[i].targetUri, "http://a/" + std::to_string(i)) << name;
    }
    EXPECT_EQ(back.skipped, 1000u) << name;
  }
}

TEST(WarcReader, TruncatedLastRecordKeepsThePagesBeforeAndNamesItsOffset) {
  Built built = crawl();
  std::size_t lastStart = 0;
  for (std::size_t i = 0; i + 1 < built.records.size(); ++i) lastStart += built.records[i].size();
  const std::string last = built.records.back();
  for (const auto& [packing, name] : kPackings) {
    std::string bytes = pack(built.records, packing);
    // Cut the last record (or its member) in half: plain, its second half; gzip, the tail of the file.
    const std::size_t lastPacked = packing == Packing::Plain ? last.size() : gzipMember(last).size();
    bytes.resize(bytes.size() - (packing == Packing::GzipWhole ? 40 : lastPacked / 2));
    const std::string path = tempPath(std::string("cut-") + name);
    writeBytes(path, bytes);
    const ReadBack back = readAll(path);
    EXPECT_EQ(back.pages.size(), built.pages.size() - 1) << name;
    EXPECT_EQ(back.error.rfind(path + ": record at offset " + std::to_string(lastStart) + ": ", 0), 0u)
        << name << ": " << back.error;
  }
}

TEST(WarcReader, CorruptMemberEndsTheReadingThere) {
  Built built = crawl();
  std::string bytes;
  std::size_t corruptStart = 0;
  const std::size_t corruptIndex = 4;  // the second page's response
  for (std::size_t i = 0; i < built.records.size(); ++i) {
    std::string member = gzipMember(built.records[i]);
    if (i == corruptIndex) {
      for (std::size_t k = 20; k < 60; ++k) member[k] = static_cast<char>(member[k] ^ 0x5A);
    } else if (i < corruptIndex) {
      corruptStart += built.records[i].size();
    }
    bytes += member;
  }
  const std::string path = tempPath("corrupt.warc.gz");
  writeBytes(path, bytes);
  const ReadBack back = readAll(path);
  EXPECT_EQ(back.pages.size(), 1u);
  EXPECT_EQ(back.error.rfind(path + ": record at offset " + std::to_string(corruptStart) + ": ", 0), 0u)
      << back.error;
}

TEST(WarcReader, WhatIsNotAnArchiveIsReportedNotRead) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // after the path
  };
  const std::string first = warcRecord("response", "http://a/", httpResponse("text/html", "<p>x</p>"));
  const Case cases[] = {
      {"text.warc", "just some text\n", "record at offset 0: not a WARC record"},
      {"nolength.warc", "WARC/1.0\r\nWARC-Type: response\r\n\r\n",
       "record at offset 0: the record has no Content-Length"},
      {"badlength.warc", "WARC/1.0\r\nContent-Length: 12x\r\n\r\n",
       "record at offset 0: the record's Content-Length"},
      {"headers.warc", "WARC/1.0\r\nWARC-Type: response\r\n",
       "record at offset 0: the archive ends inside the record's headers"},
      {"stray.warc.gz", gzipMember(first) + "junk", "record at offset "},
      {"longline.warc", std::string(200000, 'x'), "record at offset 0: a line of more than"},
  };
  for (const Case& c : cases) {
    const std::string path = tempPath(c.name);
    writeBytes(path, c.bytes);
    const ReadBack back = readAll(path);
    EXPECT_EQ(back.error.rfind(path + ": " + c.error, 0), 0u) << c.name << ": " << back.error;
  }
  const ReadBack missing = readAll(tempPath("no-such.warc"));
  EXPECT_EQ(missing.error, tempPath("no-such.warc") + ": No such file or directory");
}

// Runs check in a child process, bounded by an alarm: the exit status it returns, or -1 when the child was
// ended by a signal (an abort, the alarm of a hang).
int inChild(const std::function<int()>& check, unsigned seconds = 60) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    ::_exit(check());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t mappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

TEST(WarcReader, LineEndsBetweenRecordsArePassedOver) {
  const std::string first = warcRecord("response", "http://a/1", httpResponse("text/html", "<p>1</p>"));
  const std::string second = warcRecord("response", "http://a/2", httpResponse("text/html", "<p>2</p>"));
  struct Case {
    const char* name;
    std::string between;
  };
  const Case cases[] = {
      {"none", ""},
      {"LF", "\n"},
      {"CR LF pairs", std::string(1001, '\r') + "\n"},
      {"mixed", "\r\n\n\r\r\n\n\n\r\n"},
      // Runs longer than the reader's buffer, with their last bytes in the next piece read.
      {"3 MB of LF", std::string(3'000'003, '\n')},
      {"3 MB of CR LF",
       [] {
         std::string run;
         for (int i = 0; i < 1'500'001; ++i) run += "\r\n";
         return run;
       }()},
  };
  for (const Case& c : cases) {
    for (const auto& [packing, name] :
         {std::pair{Packing::Plain, "blank.warc"}, std::pair{Packing::GzipWhole, "blank.warc.gz"}}) {
      SCOPED_TRACE(std::string(c.name) + " in " + name);
      const std::string path = tempPath(name);
      writeBytes(path, pack({first + c.between + second}, packing));
      const ReadBack back = readAll(path);
      EXPECT_EQ(back.error, "");
      ASSERT_EQ(back.pages.size(), 2u);
      EXPECT_EQ(back.pages[1].payload.bytes(), "<p>2</p>");
      EXPECT_EQ(back.pages[1].offset, first.size() + c.between.size());
    }
  }
  // Only line ends: no record, no error.
  const std::string path = tempPath("only-lines.warc");
  writeBytes(path, std::string(100000, '\n') + "\r");
  const ReadBack back = readAll(path);
  EXPECT_EQ(back.error, "");
  EXPECT_TRUE(back.pages.empty());
}

TEST(WarcReader, ARecordIsHeldAsItsBytesArriveNotAsItsLengthSays) {
  // A record of 40 KB that claims 1.5 GB, read under the highest page limit in a child whose address
  // space has 200 MB to spare: memory taken for the claim before the bytes arrive would end the child.
  const std::string path = tempPath("claims.warc");
  writeBytes(path,
             "WARC/1.0\r\nWARC-Type: response\r\nWARC-Target-URI: http://a/\r\n"
             "Content-Length: 1500000000\r\n\r\nHTTP/1.1 200 OK\r\n\r\n" +
                 std::string(40000, 'x'));
  const int status = inChild([&] {
    const rlim_t room = mappedBytes() + (std::uint64_t{200} << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    const ReadBack back = readAll(path, LargestMaxPageBytes);
    return back.pages.empty() &&
                   back.error == path + ": record at offset 0: the archive ends inside the record"
               ? 0
               : 4;
  });
  EXPECT_EQ(status, 0);
}

TEST(WarcReader, OnlyRegularFilesAreRead) {
  // A FIFO with no writer would hold open() for ever: refused at once, in a child bounded by an alarm.
  const std::string fifo = tempPath("pipe.warc");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(inChild([&] { return readAll(fifo).error == fifo + ": is not a regular file" ? 0 : 4; }, 20), 0);
  ::unlink(fifo.c_str());
  const std::string folder = tempPath("folder.warc");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(readAll(folder).error, folder + ": is a directory");
}

TEST(WarcReader, PageOverTheLimitIsMarkedNotHeld) {
  const std::string records =
      warcRecord("response", "http://a/big", httpResponse("text/html", std::string(5000, 'x'))) +
      warcRecord("response", "http://a/small", httpResponse("text/html", "<p>x</p>"));
  const std::string path = tempPath("limit.warc");
  writeBytes(path, records);
  const ReadBack back = readAll(path, 1000);
  ASSERT_EQ(back.pages.size(), 2u);
  EXPECT_TRUE(back.pages[0].tooLarge);
  EXPECT_TRUE(back.pages[0].payload.empty());
  EXPECT_FALSE(back.pages[1].tooLarge);
  EXPECT_EQ(back.pages[1].payload.bytes(), "<p>x</p>");
}

TEST(HttpPayload, JudgedByStatusAndTypeThenUnpacked) {
  using Kind = HttpPayload::Kind;
  const std::string page = "<p>" + std::string(300, 'a') + "</p>";
  struct Case {
    std::string response;
    Kind kind;
    std::string payload;  // Page: the body
    std::string charset = "";
  };
  const Case cases[] = {
      {httpResponse("text/html", "<p>a</p>"), Kind::Page, "<p>a</p>"},
      {httpResponse("TEXT/HTML ; charset=\"Big5\"", "<p>a</p>"), Kind::Page, "<p>a</p>", "Big5"},
      {httpResponse("", "<p>a</p>"), Kind::Page, "<p>a</p>"},
      {httpResponse("application/pdf", "%PDF"), Kind::NotHtml, ""},
      {httpResponse("text/plain", "a"), Kind::NotHtml, ""},
      {"HTTP/1.0 200 OK\nContent-Type: text/html\n\n<p>lf</p>", Kind::Page, "<p>lf</p>"},
      {"HTTP/2 204\r\n\r\n", Kind::Page, ""},
      {chunkedResponse("<p>chunked body</p>", 4), Kind::Page, "<p>chunked body</p>"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n10\r\nshort", Kind::Page,
       "abcdeshort"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html", Kind::Page, ""},  // headers without an end
      // An error page, a redirect, or no HTTP status at all (a dns: record) is no page, whatever it holds.
      {httpAnswer("HTTP/1.1 404 Not Found", "Content-Type: text/html\r\n", "<title>404</title>"),
       Kind::NotSuccess, ""},
      {httpAnswer("HTTP/1.1 301 Moved", "Location: /b\r\n", "<p>moved</p>"), Kind::NotSuccess, ""},
      {"20240101000000\nexample.cn. 600 IN A 10.0.0.1\n", Kind::NotSuccess, ""},
      // Compressed bodies, as sent and as the servers that mislabel deflate send them.
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n", gzipMember(page)), Kind::Page, page},
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: x-gzip\r\n", gzipMember(page)), Kind::Page, page},
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: deflate\r\n", compressed(page, MAX_WBITS)),
       Kind::Page, page},
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: Deflate\r\n", compressed(page, -MAX_WBITS)),
       Kind::Page, page},
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: identity\r\n", page), Kind::Page, page},
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: br\r\n", "\x1b\x2b\x00"), Kind::Unreadable, ""},
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n", gzipMember(page).substr(0, 20)),
       Kind::Unreadable, ""},
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n", page), Kind::Unreadable, ""},
      // Inflation stops at the limit (1000 bytes here): a small archive cannot become a huge page.
      {httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n", gzipMember(std::string(5000, 'x'))),
       Kind::TooLarge, ""},
      {httpResponse("text/html", std::string(1001, 'x')), Kind::TooLarge, ""},
  };
  for (const Case& c : cases) {
    const HttpPayload payload = httpPayload(c.response, 1000);
    EXPECT_EQ(payload.kind, c.kind) << c.response.substr(0, 60) << " " << payload.reason;
    EXPECT_EQ(payload.body.bytes(), c.payload) << c.response.substr(0, 60);
    if (c.kind == Kind::Page) {
      EXPECT_EQ(payload.charset, c.charset) << c.response.substr(0, 60);
    }
  }
  EXPECT_EQ(httpPayload(httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: br\r\n", "x"), 1000).reason,
            "the payload is encoded as br, which the reader cannot decode");
  // An archive's words reach the terminal only as printable ASCII: no escape sequence of theirs.
  EXPECT_EQ(
      httpPayload(httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: \x1b]0;x\x07\r\n", "x"), 1000).reason,
      "the payload is encoded as ?]0;x?, which the reader cannot decode");
}

// Records that are no page are skipped by what their HTTP head says before their size is judged; a page's
// compressed body is inflated; a body that cannot be read is that record's failure, and the reading goes on.
TEST(WarcReader, RecordsJudgedByTheirHttpHeadBeforeTheirSize) {
  const std::string page = "<html><title>t</title><p>" + std::string(200, 'a') + "</p></html>";
  const std::vector<std::string> records = {
      warcRecord("response", "http://a/missing",
                 httpAnswer("HTTP/1.1 404 Not Found", "Content-Type: text/html\r\n", "<title>404</title>")),
      warcRecord("revision", "http://a/again", httpResponse("text/html", page)),
      warcRecord("metadata", "http://a/meta", "outlinks: http://a/b\r\n"),
      warcRecord("response", "http://a/video", httpResponse("video/mp4", std::string(3000, 'v'))),
      warcRecord(
          "response", "http://a/zipped",
          httpAnswer("HTTP/1.1 200 OK", "Content-Type: text/html; charset=big5\r\nContent-Encoding: gzip\r\n",
                     gzipMember(page))),
      warcRecord("response", "http://a/brotli",
                 httpAnswer("HTTP/1.1 200 OK", "Content-Encoding: br\r\n", "\x1b\x2b\x00")),
      warcRecord("response", "http://a/big", httpResponse("text/html", std::string(3000, 'x'))),
      warcRecord("response", "http://a/last", httpResponse("text/html", page)),
  };
  for (const auto& [packing, name] : kPackings) {
    const std::string path = tempPath("judged-" + std::string(name));
    writeBytes(path, pack(records, packing));
    WarcReader reader(path, 1000);
    std::vector<WarcPage> pages;
    while (std::optional<WarcPage> next = reader.next()) pages.push_back(std::move(*next));
    EXPECT_EQ(reader.error(), "") << name;
    ASSERT_EQ(pages.size(), 4u) << name;
    EXPECT_EQ(pages[0].targetUri, "http://a/zipped");
    EXPECT_EQ(pages[0].payload.bytes(), page);
    EXPECT_EQ(pages[0].charset, "big5");
    EXPECT_EQ(pages[1].targetUri, "http://a/brotli");
    EXPECT_EQ(pages[1].failure, "record at offset " + std::to_string(pages[1].offset) +
                                    ": the payload is encoded as br, which the reader cannot decode")
        << name;
    EXPECT_TRUE(pages[1].payload.empty());
    EXPECT_EQ(pages[2].targetUri, "http://a/big");
    EXPECT_TRUE(pages[2].tooLarge);
    EXPECT_EQ(pages[3].payload.bytes(), page);
    EXPECT_TRUE(pages[3].failure.empty() && !pages[3].tooLarge);
    EXPECT_EQ(reader.skipped().notResponse, 2u) << name;
    EXPECT_EQ(reader.skipped().notHtml, 1u) << name;  // the video, not "larger than"
    EXPECT_EQ(reader.skipped().notSuccess, 1u) << name;
  }
}

TEST(IsWarcName, ByEnding) {
  EXPECT_TRUE(isWarcName("a.warc"));
  EXPECT_TRUE(isWarcName("dir/CRAWL.WARC.GZ"));
  EXPECT_FALSE(isWarcName("a.warc.bz2"));
  EXPECT_FALSE(isWarcName("a.html"));
  EXPECT_FALSE(isWarcName(".warc"));
}

}  // namespace
}  // namespace reader
