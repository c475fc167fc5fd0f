#include "sources/page_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "sources/warc_test_support.h"

namespace reader {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A fresh folder under the test's temporary folder.
fs::path freshFolder(const std::string& name) {
  const fs::path folder = fs::path(::testing::TempDir()) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// What a sequence hands out, as "kind:source" (and the failure, when there is one).
std::vector<std::string> drain(InputSequence& sequence) {
  std::vector<std::string> seen;
  while (std::optional<BatchInput> input = sequence.next()) {
    static const char* kKinds[] = {"file", "stdin", "address", "page", "failed"};
    std::string shown = std::string(kKinds[static_cast<int>(input->kind)]) + ":" + input->source;
    if (!input->failure.empty()) shown += " (" + input->failure + ")";
    seen.push_back(shown);
  }
  return seen;
}

TEST(PagesInFolder, PageFilesBelowItInSortedPathOrder) {
  const fs::path root = freshFolder("walk");
  for (const char* file : {"b.html", "a.HTM", "c.shtml", "notes.txt", "page.html.bak", "sub/z.html",
                           "sub/deeper/y.htm", "sub-x/w.html", "A.html", "sub/image.png"}) {
    fs::create_directories((root / file).parent_path());
    writeBytes((root / file).string(), "<p>x</p>");
  }
  fs::create_directory(root / "folder.html");                         // a folder is not a page
  fs::create_directory_symlink(root, root / "sub" / "loop");          // a link back up is not followed
  fs::create_symlink(root / "b.html", root / "sub" / "linked.html");  // a link to a page is read
  const std::string r = root.string();
  std::vector<std::string> paths;
  for (const FolderEntry& entry : pagesInFolder(r)) {
    EXPECT_EQ(entry.failure, "") << entry.path;
    paths.push_back(entry.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{r + "/A.html", r + "/a.HTM", r + "/b.html", r + "/c.shtml",
                                             r + "/sub-x/w.html", r + "/sub/deeper/y.htm",
                                             r + "/sub/linked.html", r + "/sub/z.html"}));
}

TEST(PagesInFolder, AFolderWithoutPagesIsAnEntryWithItsFailure) {
  const fs::path root = freshFolder("empty");
  writeBytes((root / "notes.txt").string(), "x");
  const std::vector<FolderEntry> entries = pagesInFolder(root.string());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, root.string());
  EXPECT_EQ(entries[0].failure, "has no .html, .htm or .shtml file in it");
}

TEST(PagesInFolder, AFolderThatCannotBeListedIsAnEntryWithItsFailure) {
  const std::vector<FolderEntry> entries = pagesInFolder("/no/such/folder");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/no/such/folder");
  EXPECT_NE(entries[0].failure, "");
}

TEST(PagesInFolder, OnlyRegularFilesArePagesAndWhatCannotBeSeenIsTold) {
  const fs::path root = freshFolder("kinds");
  writeBytes((root / "a.html").string(), "<p>x</p>");
  ASSERT_EQ(::mkfifo((root / "fifo.html").c_str(), 0600), 0);
  fs::create_symlink(root / "nowhere.html", root / "dangling.htm");
  fs::create_symlink("/dev/null", root / "device.shtml");
  ASSERT_EQ(::mkfifo((root / "fifo.txt").c_str(), 0600), 0);  // not a page's name: passed over
  // Folders nested until the path is longer than the system takes, a page at the bottom.
  int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(at, 0);
  const std::string part(250, 'd');
  std::string deep = root.string();
  for (int level = 0; level < 17; ++level) {
    ASSERT_EQ(::mkdirat(at, part.c_str(), 0700), 0);
    const int below = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = below;
    ASSERT_GE(at, 0);
    deep += "/" + part;
  }
  const int page = ::openat(at, "deep.html", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(page, 0);
  ::close(page);
  ::close(at);

  const std::string r = root.string();
  std::vector<std::string> seen;
  for (const FolderEntry& entry : pagesInFolder(r)) seen.push_back(entry.path + " (" + entry.failure + ")");
  const std::string tooLong = std::error_code(ENAMETOOLONG, std::generic_category()).message();
  const std::string missing = std::error_code(ENOENT, std::generic_category()).message();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], r + "/a.html ()");
  EXPECT_EQ(seen[1], r + "/dangling.htm (" + missing + ")");
  // The folder whose path passes the limit is named with why; the page below it is not lost in silence.
  const std::string told = " (" + tooLong + ")";
  ASSERT_GT(seen[2].size(), told.size());
  EXPECT_EQ(seen[2].substr(seen[2].size() - told.size()), told) << seen[2].substr(0, 100);
  EXPECT_EQ((deep + "/deep.html").rfind(seen[2].substr(0, seen[2].size() - told.size()), 0), 0u);
  EXPECT_EQ(seen[3], r + "/device.shtml (is not a regular file)");
  EXPECT_EQ(seen[4], r + "/fifo.html (is not a regular file)");
}

TEST(InputSequence, NamedInputsThenListsWithCommentsAndBlankLines) {
  const fs::path root = freshFolder("sequence");
  writeBytes((root / "one.html").string(), "1");
  fs::create_directories(root / "pages" / "more");
  writeBytes((root / "pages" / "p2.html").string(), "2");
  writeBytes((root / "pages" / "more" / "p1.htm").string(), "3");
  writeBytes((root / "crawl.warc").string(),
             warcRecord("request", "http://a/1", "GET / HTTP/1.1\r\n\r\n") +
                 warcRecord("response", "http://a/1", httpResponse("text/html", "<p>a1</p>")));
  const std::string r = root.string();
  writeBytes((root / "list.txt").string(),
             "# pages to read\n\n" + r + "/one.html\r\n   \n  http://example.cn/x  \n" + r + "/pages\n#" + r +
                 "/skipped.html\n-\n" + r + "/crawl.warc\n" + r + "/missing.html");

  InputSequence sequence({r + "/one.html", "-", "HTTPS://example.cn/y", r + "/pages"},
                         {r + "/list.txt", r + "/nolist.txt"});
  EXPECT_EQ(sequence.knownTotal(), std::nullopt);  // the lists are not read ahead
  EXPECT_EQ(
      drain(sequence),
      (std::vector<std::string>{
          "file:" + r + "/one.html", "stdin:-", "address:HTTPS://example.cn/y",
          "file:" + r + "/pages/more/p1.htm", "file:" + r + "/pages/p2.html", "file:" + r + "/one.html",
          "address:http://example.cn/x", "file:" + r + "/pages/more/p1.htm", "file:" + r + "/pages/p2.html",
          "failed:- (standard input cannot be named inside an input list)", "page:http://a/1",
          "file:" + r + "/missing.html", "failed:" + r + "/nolist.txt (No such file or directory)"}));
  EXPECT_EQ(sequence.skippedRecords().total(), 1u);
}

TEST(InputSequence, AListLineThatIsNoNameFailsAloneAndTheListGoesOn) {
  const fs::path root = freshFolder("lists");
  const std::string r = root.string();
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> seen;  // with LIST for the list's own path
  };
  const std::string tooLongLine = "line 2 is longer than 65536 bytes";
  const Case cases[] = {
      {"a line of a megabyte",
       "a.html\n" + std::string(1 << 20, 'x') + "\nb.html\n",
       {"file:a.html", "failed:LIST (" + tooLongLine + ")", "file:b.html"}},
      {"a line just over the limit, the list's last",
       "a.html\n" + std::string((1 << 16) + 1, 'x'),
       {"file:a.html", "failed:LIST (" + tooLongLine + ")"}},
      {"a line of exactly the limit",
       std::string(1 << 16, 'y') + "\nb.html",
       {"file:" + std::string(1 << 16, 'y'), "file:b.html"}},
      {"a NUL inside a line",
       "a.html\nl1.html" + std::string(1, '\0') + "../../../etc/passwd\nb.html\n",
       {"file:a.html", "failed:LIST (line 2 holds a NUL byte)", "file:b.html"}},
      {"a line with no end within 64 MiB",
       "a.html\n" + std::string((std::size_t{64} << 20) + (1 << 17), '\0') + "\nb.html\n",
       {"file:a.html",
        "failed:LIST (line 2 is longer than 65536 bytes and has no end within 64 MiB; the rest "
        "of the list is not read)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = r + "/list.txt";
    writeBytes(list, c.list);
    InputSequence sequence({}, {list, r + "/second.txt"});
    writeBytes(r + "/second.txt", "after.html\n");
    std::vector<std::string> expected;
    for (std::string line : c.seen) {
      if (const std::size_t at = line.find("LIST"); at != std::string::npos) line.replace(at, 4, list);
      expected.push_back(line);
    }
    expected.push_back("file:after.html");  // the next list is read whatever became of this one
    const std::vector<std::string> seen = drain(sequence);
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i].substr(0, 300), expected[i].substr(0, 300));
  }
}

TEST(InputSequence, NamedFilesAreKnownBeforeTheFirstInput) {
  const fs::path root = freshFolder("named");
  writeBytes((root / "a.html").string(), "1");
  writeBytes((root / "b.htm").string(), "2");
  const std::string r = root.string();
  InputSequence sequence({"x.txt", "-", "http://a/", r}, {r + "/list.txt"});
  EXPECT_EQ(sequence.namedFiles(), (std::vector<std::string>{"x.txt", r + "/a.html", r + "/b.htm"}));
}

TEST(InputSequence, TotalKnownWithoutListsOrArchives) {
  const fs::path root = freshFolder("total");
  writeBytes((root / "a.html").string(), "1");
  writeBytes((root / "b.html").string(), "2");
  InputSequence counted({root.string(), "x.html", "http://a/"}, {});
  EXPECT_EQ(counted.knownTotal(), 4u);
  InputSequence withArchive({"x.html", "c.warc.gz"}, {});
  EXPECT_EQ(withArchive.knownTotal(), std::nullopt);
}

TEST(InputSequence, ArchiveErrorComesAfterItsPagesNamingTheRecord) {
  const fs::path root = freshFolder("archive");
  const std::string first = warcRecord("response", "http://a/1", httpResponse("text/html", "<p>1</p>"));
  const std::string second = warcRecord("response", "http://a/2", httpResponse("text/html", "<p>2</p>"));
  const std::string path = (root / "cut.warc.gz").string();
  writeBytes(path, gzipMember(first) + gzipMember(second).substr(0, 30));
  InputSequence sequence({path, (root / "after.html").string()}, {});
  const std::vector<std::string> seen = drain(sequence);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "page:http://a/1");
  EXPECT_EQ(seen[1].rfind("failed:" + path + " (record at offset " + std::to_string(first.size()) + ": ", 0),
            0u)
      << seen[1];
  EXPECT_EQ(seen[2], "file:" + (root / "after.html").string());
}

TEST(ReadPage, FilesAndFailuresAsPlainWords) {
  const fs::path root = freshFolder("read");
  writeBytes((root / "page.html").string(), "<p>page</p>");
  writeBytes((root / "big.html").string(), std::string(2000, 'x'));
  ReadOptions options;
  options.maxPageBytes = 1000;
  struct Case {
    BatchInput input;
    std::string bytes, failure;
  };
  const Case cases[] = {
      {{BatchInput::Kind::File, (root / "page.html").string(), {}, {}, {}}, "<p>page</p>", ""},
      {{BatchInput::Kind::File, (root / "big.html").string(), {}, {}, {}}, "", "larger than 1000 bytes"},
      {{BatchInput::Kind::File, (root / "gone.html").string(), {}, {}, {}}, "", "No such file or directory"},
      {{BatchInput::Kind::File, root.string(), {}, {}, {}}, "", "is a directory"},
      {{BatchInput::Kind::Page, "http://a/", ByteSeq("held"), {}, {}}, "held", ""},
      {{BatchInput::Kind::Failed, "x", {}, "why", {}}, "", "why"},
      {{BatchInput::Kind::Address, "ftp://a/", {}, {}, {}},
       "",
       "the address does not begin with http:// or https://"},
  };
  for (const Case& c : cases) {
    const PageRead read = readPage(c.input, options);
    EXPECT_EQ(read.source, c.input.source);
    EXPECT_EQ(read.bytes.bytes(), c.bytes) << c.input.source;
    EXPECT_EQ(read.failure, c.failure) << c.input.source;
  }
}

}  // namespace
}  // namespace reader
