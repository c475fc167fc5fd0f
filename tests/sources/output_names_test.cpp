#include "sources/output_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace reader {
namespace {

TEST(OutputNames, FilesKeepTheirBaseNameUrisGetAHash) {
  struct Case {
    const char* source;
    bool isUri;
    const char* name;  // an ending "-XXXXXXXX" stands for the hash
  };
  const Case cases[] = {
      {"news/2005/a.shtml", false, "a"},
      {"a.html", false, "a"},
      {"/abs/path/page.tar.html", false, "page.tar"},
      {"-", false, "stdin"},
      {"dir/.hidden.html", false, "_hidden"},
      {"dir/noext", false, "noext"},
      {"http://news.example.cn/a/1.shtml", true, "news.example.cn_a_1.shtml-XXXXXXXX"},
      {"https://example.cn/", true, "example.cn-XXXXXXXX"},
      {"http://example.cn/../../etc/passwd", true, "example.cn_.._.._etc_passwd-XXXXXXXX"},
      {"http://例子.cn/页", true, "______.cn-XXXXXXXX"},
      {"http://", true, "page-XXXXXXXX"},
  };
  for (const Case& c : cases) {
    std::string name = outputBaseName(c.source, c.isUri);
    std::string expected = c.name;
    if (expected.size() > 9 && expected.substr(expected.size() - 9) == "-XXXXXXXX") {
      ASSERT_GT(name.size(), 9u) << c.source;
      EXPECT_EQ(name.substr(name.size() - 9, 1), "-");
      EXPECT_EQ(name.find_first_not_of("0123456789abcdef", name.size() - 8), std::string::npos) << name;
      name.replace(name.size() - 8, 8, "XXXXXXXX");
    }
    EXPECT_EQ(name, expected) << c.source;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  // The query is part of the hash: two addresses, two files; one address, one name every run.
  EXPECT_NE(outputBaseName("http://a.cn/p?id=1", true), outputBaseName("http://a.cn/p?id=2", true));
  EXPECT_EQ(outputBaseName("http://a.cn/p?id=1", true), outputBaseName("http://a.cn/p?id=1", true));
  // Long addresses are cut, the hash kept.
  EXPECT_LE(outputBaseName("http://a.cn/" + std::string(500, 'x'), true).size(), 80u + 9u);
}

TEST(OutputNames, ASecondInputWithTheSameNameGetsItsOwnFile) {
  OutputNames names(".txt");
  const std::string first = names.take("a/index.html", false);
  const std::string second = names.take("b/index.html", false);
  const std::string again = names.take("b/index.html", false);  // the same input twice in a list
  EXPECT_EQ(first, "index.txt");
  EXPECT_NE(second, first);
  EXPECT_EQ(second.rfind("index-", 0), 0u);
  EXPECT_NE(again, second);
  EXPECT_NE(again, first);
}

TEST(OutputNames, EveryNameFitsAFileSystemCutAtACharacter) {
  const std::string longName = std::string(251, 'a') + ".htm";  // a legal name of 255 bytes
  const std::string chinese = [] {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "\xE6\x96\xB0";  // 新, three bytes in UTF-8
    return name + ".html";
  }();
  for (const char* extension : {".txt", ".json"}) {
    OutputNames names(extension);
    std::vector<std::string> taken;
    for (const std::string& source : {longName, "other/" + longName, "third/" + longName, chinese,
                                      "http://a.cn/" + std::string(400, 'x')}) {
      SCOPED_TRACE(source.substr(0, 20));
      const std::string name = names.take(source, source.rfind("http", 0) == 0);
      EXPECT_LE(name.size(), MaxOutputNameBytes);
      EXPECT_EQ(name.substr(name.size() - std::string(extension).size()), extension);
      for (const std::string& before : taken) EXPECT_NE(name, before);
      taken.push_back(name);
    }
    // The first long name fits with ".txt" (255 bytes) and is cut with ".json", then carrying its hash;
    // the Chinese one keeps whole characters only.
    if (std::string(extension) == ".txt") {
      EXPECT_EQ(taken[0], std::string(251, 'a') + ".txt");
    } else {
      EXPECT_EQ(taken[0].rfind(std::string(200, 'a'), 0), 0u);
      EXPECT_EQ(taken[0].size() - taken[0].rfind('-'), 1u + 8u + 5u) << taken[0];
    }
    const std::string stem = taken[3].substr(0, taken[3].rfind('-'));
    EXPECT_EQ(stem.size() % 3, 0u) << stem.size();
    EXPECT_EQ(stem.substr(0, 3), "\xE6\x96\xB0");
  }
  // A name that fits stays as it was.
  OutputNames names(".json");
  EXPECT_EQ(names.take(std::string(250, 'b') + ".html", false), std::string(250, 'b') + ".json");
}

TEST(OutputNames, NoUserOrPasswordInANameOrItsHash) {
  const char* const sources[] = {"http://user:s3cret@host/page.html", "https://user@host/page.html",
                                 "http://user:s3cret@host:8080/page.html?x=1"};
  const char* const plain[] = {"http://host/page.html", "https://host/page.html",
                               "http://host:8080/page.html?x=1"};
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    const std::string name = outputBaseName(sources[i], true);
    EXPECT_EQ(name.find("user"), std::string::npos) << name;
    EXPECT_EQ(name.find("s3cret"), std::string::npos) << name;
    EXPECT_EQ(name, outputBaseName(plain[i], true));
  }
  OutputNames names(".txt");
  names.take("http://host/page.html", true);
  const std::string second = names.take("http://user:s3cret@host/page.html", true);
  EXPECT_EQ(second.find("s3cret"), std::string::npos);
  EXPECT_EQ(second.find("user"), std::string::npos);
}

// A folder of its own for the result files of one test, held open as the reader holds it.
struct ResultFolder {
  ResultFolder() {
    path = std::filesystem::path(::testing::TempDir()) / "results";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~ResultFolder() { ::close(fd); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
  int fd = -1;
};

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WriteResultFile, NeverThroughALinkIntoANonRegularFileOrOverAnInput) {
  const ResultFolder folder;
  const std::string victim = std::filesystem::path(::testing::TempDir()) / "victim.txt";
  std::ofstream(victim) << "victim";
  std::filesystem::create_symlink(victim, folder.file("linked.txt"));
  std::filesystem::create_symlink(folder.file("nowhere.txt"), folder.file("dangling.txt"));
  ASSERT_EQ(::mkfifo(folder.file("fifo.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.file("folder.txt"));
  std::ofstream(folder.file("input.txt")) << "input";
  std::filesystem::create_hard_link(folder.file("input.txt"), folder.file("hardlink.txt"));
  std::ofstream(folder.file("old.txt")) << "an earlier run's much longer result";
  InputFiles inputs;
  inputs.add(folder.file("input.txt"));
  inputs.add(folder.file("not-there.txt"));  // passed over

  struct Case {
    const char* name;
    std::string failure;
    std::string after;  // what the name holds afterwards ("" when nothing may be there)
  };
  const Case cases[] = {
      {"linked.txt", "is a symbolic link, which is not followed", ""},
      {"dangling.txt", "is a symbolic link, which is not followed", ""},
      {"fifo.txt", "is not a regular file", ""},
      {"folder.txt", std::error_code(EISDIR, std::generic_category()).message(), ""},
      {"input.txt", "is an input of this run, which is not written over", "input"},
      {"hardlink.txt", "is an input of this run, which is not written over", "input"},
      {"old.txt", "", "article"},
      {"new.txt", "", "article"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeResultFile(folder.fd, c.name, "article", inputs), c.failure);
    if (!c.after.empty()) {
      EXPECT_EQ(contentOf(folder.file(c.name)), c.after);
    }
  }
  EXPECT_EQ(contentOf(victim), "victim");
  EXPECT_FALSE(std::filesystem::exists(folder.file("nowhere.txt")));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("linked.txt")));
}

}  // namespace
}  // namespace reader
