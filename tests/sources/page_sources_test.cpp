#include "sources/page_sources.h"

#include <gtest/gtest.h>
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
