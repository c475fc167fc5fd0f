// Speed of the extraction, whole and stage by stage.
//
// Workloads: the whole corpus of real pages read into memory once, a few of its biggest pages on their
// own, and pages made here: a typical 100 KB article, the same article grown to 1, 4 and 16 MB by
// repeating its body, and four pages built to be hard (40,000 long lines that never stop a scan, one
// 2 MB line, 100,000 short lines, and a page ending in 500,000 unclosed "<!--").
//
// For each workload:
//   Extract/<workload>   the whole extractArticle, as the reader calls it: bytes_per_second (MiB/s),
//                        ms_per_MB (milliseconds per 10^6 page bytes), and the cost in passes of a plain
//                        byte-by-byte copy of the pages (copy_passes) and of memchr for LF over them
//                        (memchr_passes), each floor measured beside the extraction in the same run
//   Stages/<workload>    the six stages in pipeline order, each timed where it runs: decode, title, strip,
//                        census, select, and date + trim (the last stage's two halves), per pass over
//                        the workload, in the unit the counter's name ends with
//   Decode/<workload>    the decoding beside its reference through the regular expressions, page by page
//                        in one loop, in ms per MB of the pages of each kind: gbk_* for pages read as code
//                        page 936, utf8_* for pages converted from UTF-8; *_reference, *_decode, and
//                        gbk_utf8_test for the UTF-8 test alone on the code page 936 pages
// The counters are on CPU time, as Google Benchmark's CPU column; the Time column is the wall clock.
// Single-threaded; build with the release preset.
//
//   extract_bench --benchmark_filter='^Extract/'      the whole extraction only
//   extract_bench --benchmark_filter=typical_100KB    one workload
//   extract_bench --dump_page=typical_100KB > p.html  write a generated page (to feed article-extract)
//   extract_bench --memory_report=64                  MB/s and peak resident memory of one extraction of
//                                                     each hostile shape at 64 MB, beside the typical page
//   extract_bench --memory_report=16 --shapes=only_lf  the same for some shapes only (to profile one)
//   extract_bench --memory_report=64 --stage_times     the same, each stage's part of the time below each
//   shape extract_bench --shape_workloads=64 --benchmark_filter='^Stages/shape_'
//                                                     each hostile shape at 64 MB as a workload too, to see
//                                                     which stage a shape's time goes to
//   extract_bench --page_report[=N]                   every corpus page's median time per MB over 21 rounds,
//                                                     the N slowest (10 by default) with the typical page's
//
// The corpus folder is READER_CORPUS_DIR, from the build or from the environment variable of that name.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "extract/article.h"
#include "extract/stages.h"
#include "reference_stages.h"
#include "services/charset.h"
#include "text/page_memory.h"

namespace reader {
namespace {

constexpr std::size_t KB = 1024;
constexpr std::size_t MB = 1024 * 1024;

// ---------------------------------------------------------------------------------------------------
// Generated pages. Chinese text is written in UTF-8 here and converted to code page 936 once at start-up;
// the random choices come from a fixed seed, so every run measures the same bytes.

std::string gbk(std::string_view utf8) {
  return utf8ToGbk(utf8).bytes();
}

class PageWriter {
 public:
  explicit PageWriter(std::uint32_t seed) : random_(seed) {}

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  template <class T>
  const T& any(const std::vector<T>& items) {
    return items[pick(items.size())];
  }

  // A clause of news prose: three to six words, sometimes a number or a quotation.
  std::string clause() {
    std::string out;
    const std::size_t words = 3 + pick(4);
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0 && pick(9) == 0) out += words_.pause;  // 、
      out += any(words_.words);
    }
    if (pick(7) == 0) out += std::to_string(2 + pick(98)) + "." + std::to_string(pick(10)) + "%";
    if (pick(11) == 0) out = words_.openQuote + out + words_.closeQuote;
    return out;
  }

  // A sentence of two to four clauses, ended by a stop, now and then by a question or exclamation mark.
  std::string sentence() {
    std::string out;
    const std::size_t clauses = 2 + pick(3);
    for (std::size_t i = 0; i < clauses; ++i) {
      if (i > 0) out += (pick(6) == 0) ? words_.semicolon : words_.comma;
      out += clause();
    }
    const std::size_t end = pick(20);
    out += end == 0 ? words_.question : end == 1 ? words_.exclamation : words_.stop;
    return out;
  }

  std::string paragraph(std::size_t sentences) {
    std::string out;
    for (std::size_t i = 0; i < sentences; ++i) out += sentence();
    return out;
  }

  // A headline: six to ten words, no punctuation.
  std::string headline() {
    std::string out;
    const std::size_t words = 6 + pick(5);
    for (std::size_t i = 0; i < words; ++i) out += any(words_.words);
    return out;
  }

  // Characters of GB2312 level 1, none of them a mark.
  std::string hanzi(std::size_t characters) {
    std::string out;
    for (std::size_t i = 0; i < characters; ++i) {
      out += static_cast<char>(0xB0 + pick(0xD7 - 0xB0));
      out += static_cast<char>(0xA1 + pick(0xFE - 0xA1));
    }
    return out;
  }

  struct Words {
    std::vector<std::string> words;
    std::string comma, stop, pause, semicolon, question, exclamation, openQuote, closeQuote;
  };
  static const Words& words() {
    static const Words w = [] {
      Words made;
      for (const char* word :
           {"记者",     "今天",   "获悉", "国务院", "发布", "关于", "进一步", "深化", "改革",   "的",
            "意见",     "经济",   "发展", "市场",   "企业", "投资", "增长",   "政策", "部门",   "表示",
            "目前",     "全国",   "地区", "城市",   "农村", "居民", "收入",   "消费", "价格",   "上涨",
            "下降",     "同比",   "环比", "数据",   "显示", "专家", "认为",   "未来", "预计",   "继续",
            "保持",     "稳定",   "加快", "推进",   "建设", "项目", "资金",   "银行", "金融",   "风险",
            "监管",     "加强",   "管理", "服务",   "社会", "公共", "教育",   "医疗", "就业",   "创新",
            "科技",     "产业",   "结构", "调整",   "转型", "升级", "环境",   "保护", "能源",   "交通",
            "基础设施", "合作",   "国际", "贸易",   "出口", "进口", "总额",   "亿元", "万人",   "百分点",
            "第三季度", "上半年", "去年", "同期",   "相比", "明显", "提高",   "有关", "负责人", "介绍",
            "说",       "在",     "和",   "为",     "将",   "对",   "了",     "已经", "正在",   "我们",
            "他们",     "这一",   "方面", "问题",   "情况", "工作", "会议",   "召开", "强调",   "要求",
            "落实",     "措施",   "方案", "规划",   "目标", "任务", "实现",   "全面"}) {
        made.words.push_back(gbk(word));
      }
      made.comma = gbk("，");
      made.stop = gbk("。");
      made.pause = gbk("、");
      made.semicolon = gbk("；");
      made.question = gbk("？");
      made.exclamation = gbk("！");
      made.openQuote = gbk("“");
      made.closeQuote = gbk("”");
      return made;
    }();
    return w;
  }

 private:
  std::mt19937 random_;
  const Words& words_ = words();
};

struct PageParts {
  std::string head;  // from the doctype to <body>
  std::string body;  // everything inside <body>
  std::string tail;  // </body></html>
  std::string whole() const { return head + body + tail; }
};

// A portal's article page of about 100 KB, as the GBK news sites of the last twenty years serve them:
// metadata, a title with the channel and site names, a style sheet and scripts in the head; top bar,
// channel menu and breadcrumbs; the headline, a line with date, source and author; a dozen paragraphs
// with an image; the source and editor trailer and the previous/next links; related news; a sidebar of
// ranking lists; the footer with its copyright; statistics scripts. Lines end in CR LF.
PageParts typicalArticle() {
  PageWriter w(20151207);
  const std::string nl = "\r\n";
  const std::string headline = w.headline();
  std::vector<std::string> channels;
  for (const char* name : {"首页", "新闻", "国内", "国际", "社会", "财经", "股票", "基金", "科技", "手机",
                           "汽车", "房产", "教育", "健康", "体育", "娱乐", "旅游", "文化", "视频", "图片"})
    channels.push_back(gbk(name));

  PageParts page;
  std::string& h = page.head;
  h += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">" +
       nl;
  h += "<html xmlns=\"http://www.w3.org/1999/xhtml\">" + nl + "<head>" + nl;
  h += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />" + nl;
  h += "<meta name=\"keywords\" content=\"" + w.headline() + "," + channels[5] + "\" />" + nl;
  h += "<meta name=\"description\" content=\"" + w.sentence() + "\" />" + nl;
  h += "<title>" + headline + "_" + channels[5] + gbk("频道_新闻中心") + "</title>" + nl;
  h += "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/2015/article.css\" />" + nl;
  h += "<style type=\"text/css\">" + nl;
  for (const char* selector :
       {"body",     ".top",        ".nav",  ".nav li",  ".nav li a",  ".crumb",  ".main",
        ".article", ".article h1", ".info", "#content", "#content p", ".editor", ".pages",
        ".related", ".side",       ".box",  ".box h3",  ".box li",    ".footer"}) {
    h += std::string(selector) + " { margin: 0 auto; padding: 4px 8px; font: 14px/24px \"SimSun\"; color: #" +
         std::to_string(100000 + w.pick(800000)) + "; }" + nl;
  }
  h += "</style>" + nl;
  h += "<script type=\"text/javascript\">" + nl + "var adConfig = {" + nl;
  for (int slot = 1; slot <= 24; ++slot) {
    h += "  slot" + std::to_string(slot) + ": { id: 'ad_" + std::to_string(1000 + w.pick(9000)) +
         "', width: 300, height: 250, show: " + (w.pick(2) ? "true" : "false") + " }," + nl;
  }
  h += "};" + nl +
       "function showAd(id) { if (id < 0 || !adConfig[id]) { return; } "
       "document.write('<div id=\"' + id + '\"></div>'); }" +
       nl + "</script>" + nl;
  h += "</head>" + nl + "<body>" + nl;

  std::string& b = page.body;
  b += "<div class=\"top\"><a href=\"/\">" + channels[0] + "</a>";
  for (std::size_t i = 1; i < channels.size(); ++i)
    b += " | <a href=\"/c" + std::to_string(i) + "/\">" + channels[i] + "</a>";
  b += "</div>" + nl;
  b += "<div class=\"nav\">" + nl + "<ul class=\"menu\">" + nl;
  for (std::size_t i = 0; i < channels.size(); ++i)
    b += "<li><a href=\"/c" + std::to_string(i) + "/index.shtml\">" + channels[i] + "</a></li>" + nl;
  b += "</ul>" + nl + "</div>" + nl;
  b += "<div class=\"crumb\"><a href=\"/\">" + channels[0] + "</a> &gt; <a href=\"/finance/\">" +
       channels[5] + "</a> &gt; " + gbk("正文") + "</div>" + nl;
  b += "<script type=\"text/javascript\">showAd('slot1');</script>" + nl;
  b += "<div class=\"main\">" + nl + "<div class=\"article\">" + nl;
  b += "<h1>" + headline + "</h1>" + nl;
  b += "<div class=\"info\"><span class=\"time\">" + gbk("2015年12月07日") + " 10:21</span>&nbsp;&nbsp;" +
       "<span class=\"source\">" + gbk("来源：新华网") + "</span>&nbsp;&nbsp;<span>" + gbk("作者：王建国") +
       "</span></div>" + nl;
  b += "<!-- content begin -->" + nl + "<div id=\"content\">" + nl;
  for (int i = 1; i <= 12; ++i) {
    b += "<p>" + gbk("　　") + w.paragraph(3 + w.pick(4));
    if (i % 5 == 0) b += "&ldquo;" + w.clause() + "&rdquo;" + w.sentence();
    b += "</p>" + nl;
    if (i == 4) {
      b += "<p style=\"text-align: center\"><img src=\"/images/2015/1207/" + std::to_string(w.pick(99999)) +
           ".jpg\" alt=\"\" border=\"0\" /></p>" + nl;
    }
  }
  b += "</div>" + nl + "<!-- content end -->" + nl;
  b += "<p class=\"from\">" + gbk("来源：新华社") + "</p>" + nl;
  b += "<div class=\"editor\">" + gbk("（责任编辑：李明）") + "</div>" + nl;
  b += "<div class=\"pages\">" + gbk("上一篇：") + "<a href=\"/2015/1206/1.shtml\">" + w.headline() +
       "</a><br />" + gbk("下一篇：") + "<a href=\"/2015/1207/3.shtml\">" + w.headline() + "</a></div>" + nl;
  b += "</div>" + nl;
  b += "<div class=\"related\">" + nl + "<h3>" + gbk("相关新闻") + "</h3>" + nl + "<ul>" + nl;
  for (int i = 0; i < 10; ++i) {
    b += "<li><a href=\"/2015/12" + std::to_string(10 + w.pick(20)) + "/" + std::to_string(w.pick(99999)) +
         ".shtml\" target=\"_blank\">" + w.headline() + "</a> <span>12-0" + std::to_string(1 + w.pick(7)) +
         "</span></li>" + nl;
  }
  b += "</ul>" + nl + "</div>" + nl;
  b += "<div class=\"comment\" id=\"comment\">" + nl + "<script type=\"text/javascript\">" + nl +
       "var commentId = 'comos-" + std::to_string(w.pick(999999)) + "';" + nl +
       "document.write('<iframe src=\"/comment/' + commentId + '.html\" width=\"100%\"></iframe>');" + nl +
       "</script>" + nl + "</div>" + nl;
  b += "</div>" + nl;

  const std::string footer =
      "<div class=\"footer\">" + nl + "<p><a href=\"/about/\">" + gbk("关于我们") +
      "</a> | <a href=\"/contact/\">" + gbk("联系我们") + "</a> | <a href=\"/ad/\">" + gbk("广告服务") +
      "</a> | <a href=\"/job/\">" + gbk("招聘信息") + "</a></p>" + nl + "<p>Copyright &copy; 2015 " +
      gbk("新闻中心 版权所有") + " All Rights Reserved.</p>" + nl + "<p>" + gbk("京ICP证000000号") + "</p>" +
      nl + "</div>" + nl + "<script type=\"text/javascript\">" + nl + "var _stat = _stat || [];" + nl +
      "(function() { var s = document.createElement('script'); s.src = '/js/stat.js?' + Math.random(); "
      "document.getElementsByTagName('head')[0].appendChild(s); })();" +
      nl + "</script>" + nl;

  // The sidebar: ranking lists of headlines, box after box, until the page is 100 KB.
  b += "<div class=\"side\">" + nl;
  const std::size_t target = 100 * KB - footer.size() - 64;
  const std::vector<std::string> boxes = {gbk("热点排行"), gbk("24小时点击排行"), gbk("专题"),
                                          gbk("图片新闻"), gbk("评论排行"),       gbk("推荐阅读")};
  const std::string boxEnd = "</ul>" + nl + "</div>" + nl;
  while (h.size() + b.size() < target) {
    b += "<div class=\"box\">" + nl + "<h3>" + w.any(boxes) + "</h3>" + nl + "<ul>" + nl;
    for (int i = 0; i < 10 && h.size() + b.size() < target; ++i) {
      b += "<li><em>" + std::to_string(i + 1) + "</em><a href=\"/2015/12" + std::to_string(10 + w.pick(20)) +
           "/" + std::to_string(w.pick(99999)) + ".shtml\" title=\"" + w.headline() + "\">" + w.headline() +
           "</a></li>" + nl;
    }
    b += boxEnd;
  }
  b += "</div>" + nl + footer;
  page.tail = "</body>" + nl + "</html>" + nl;
  return page;
}

// The typical article with its body repeated until the page reaches the given size.
std::string scaledArticle(std::size_t bytes) {
  const PageParts parts = typicalArticle();
  std::string page = parts.head;
  while (page.size() + parts.tail.size() < bytes) page += parts.body;
  return page + parts.tail;
}

std::string hostileHead(PageWriter& w) {
  return "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" "
         "/>\r\n<title>" +
         w.headline() + "</title>\r\n</head>\r\n<body>\r\n";
}

// 40,000 lines of 64 and 40 bytes in turn, each with one comma: every line is a candidate, no line is
// short and no run of lines is steady, so no scan of the block selection ever stops before the page ends.
std::string longLinesPage() {
  PageWriter w(40000);
  const std::string comma = gbk("，");
  std::string page = hostileHead(w);
  for (int i = 0; i < 40000; ++i) {
    const std::size_t characters = (i % 2 == 0) ? 31 : 19;
    const std::size_t at = w.pick(characters);
    page += w.hanzi(at) + comma + w.hanzi(characters - at) + "\n";
  }
  return page + "</body>\r\n</html>\r\n";
}

// A 2 MB page without a single line break: prose in spans and links, all on one line.
std::string singleLinePage() {
  PageWriter w(1);
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" /><title>" +
      w.headline() + "</title></head><body><div class=\"content\">";
  while (page.size() < 2 * MB) {
    page += "<span class=\"p\">" + w.paragraph(2) + "</span><a href=\"/n/" + std::to_string(w.pick(99999)) +
            ".html\">" + w.headline() + "</a>&nbsp;";
  }
  return page + "</div></body></html>";
}

// 100,000 lines of at most 17 bytes, half of them with one mark: short lines stop every scan at once.
std::string shortLinesPage() {
  PageWriter w(100000);
  const std::string comma = gbk("，");
  std::string page = hostileHead(w);
  for (int i = 0; i < 100000; ++i) {
    page += w.hanzi(2 + w.pick(3));
    if (i % 2 == 0) page += comma;
    page += std::to_string(i) + "\n";
  }
  return page + "</body>\r\n</html>\r\n";
}

// The typical article followed by 500,000 "<!--" that nothing closes: after the markup is stripped the
// cleaned page ends in one 2 MB line full of "!".
std::string unclosedCommentsPage() {
  std::string page = typicalArticle().whole();
  page.reserve(page.size() + 4 * 500000);
  for (int i = 0; i < 500000; ++i) page += "<!--";
  return page;
}

// Pages of a given size in the shapes that cost most per byte: the typical article grown to that size,
// and pages written to be hostile to the stages after stripping, where every line once cost a heap object.
std::string repeatedTo(std::size_t bytes, std::string_view piece) {
  std::string page;
  page.reserve(bytes + piece.size());
  while (page.size() < bytes) page += piece;
  return page;
}

struct Shape {
  const char* name;
  std::string (*make)(std::size_t bytes);
};

const Shape Shapes[] = {
    {"typical", [](std::size_t bytes) { return scaledArticle(bytes); }},
    {"only_lf", [](std::size_t bytes) { return std::string(bytes, '\n'); }},
    {"only_cr", [](std::size_t bytes) { return std::string(bytes, '\r'); }},
    {"crlfcrlfcr_runs", [](std::size_t bytes) { return repeatedTo(bytes, "\r\n\r\n\r"); }},
    {"br_only", [](std::size_t bytes) { return repeatedTo(bytes, "<br>"); }},
    {"two_mark_lines", [](std::size_t bytes) { return repeatedTo(bytes, "\xA3\xAC\xA3\xAC\n"); }},  // ，，
    {"short_lines",
     [](std::size_t bytes) {
       PageWriter w(100000);
       const std::string comma = gbk("，");
       std::string page = hostileHead(w);
       for (int i = 0; page.size() < bytes; ++i) {
         page += w.hanzi(2 + w.pick(3));
         if (i % 2 == 0) page += comma;
         page += std::to_string(i % 100000) + "\n";
       }
       return page;
     }},
    {"unclosed_comments",
     [](std::size_t bytes) {
       std::string page = typicalArticle().whole();
       page.reserve(bytes + 4);
       while (page.size() < bytes) page += "<!--";
       return page;
     }},
    {"one_long_line",
     [](std::size_t bytes) {
       PageWriter w(1);
       std::string page = "<html><head><title>" + w.headline() + "</title></head><body>";
       while (page.size() < bytes) page += "<span>" + w.paragraph(2) + "</span>&nbsp;";
       return page;
     }},
    {"title_lines",
     [](std::size_t bytes) {
       PageWriter w(7);
       std::string page;
       while (page.size() < bytes) page += "<title>" + w.headline() + "\n";
       return page;
     }},
};

// ---------------------------------------------------------------------------------------------------
// Workloads and the stage inputs made from them.

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::filesystem::path corpusFolder() {
  if (const char* folder = std::getenv("READER_CORPUS_DIR"); folder && *folder) return folder;
  return READER_CORPUS_DIR;
}

class Workload {
 public:
  Workload(std::string name, std::function<std::vector<std::string>()> make)
      : name_(std::move(name)), make_(std::move(make)) {}

  const std::string& name() const { return name_; }

  // The pages are made or read when a benchmark of the workload first runs, not at registration.
  const std::vector<ByteSeq>& pages() {
    if (!pages_) {
      pages_.emplace();
      for (std::string& page : make_()) {
        bytes_ += page.size();
        pages_->emplace_back(std::move(page));
      }
    }
    return *pages_;
  }
  std::int64_t bytes() {
    pages();
    return static_cast<std::int64_t>(bytes_);
  }

 private:
  std::string name_;
  std::function<std::vector<std::string>()> make_;
  std::optional<std::vector<ByteSeq>> pages_;
  std::size_t bytes_ = 0;
};

std::vector<std::string> corpusPages() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpusFolder())) {
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> pages;
  for (const auto& file : files) pages.push_back(readFile(file));
  return pages;
}

std::vector<std::unique_ptr<Workload>>& workloads() {
  static std::vector<std::unique_ptr<Workload>> all = [] {
    std::vector<std::unique_ptr<Workload>> made;
    auto add = [&](std::string name, std::function<std::string()> make) {
      made.push_back(
          std::make_unique<Workload>(std::move(name), [make] { return std::vector<std::string>{make()}; }));
    };
    made.push_back(std::make_unique<Workload>("corpus", corpusPages));
    // The biggest pages: the largest of all, two more large UTF-8 pages, and the largest GBK page.
    for (const char* name : {"gne-wechat-2", "rdb-youth", "cwce-d5bced5e", "cx163-52"}) {
      add(name, [name] { return readFile(corpusFolder() / (std::string(name) + ".html")); });
    }
    add("typical_100KB", [] { return typicalArticle().whole(); });
    add("typical_1MB", [] { return scaledArticle(1 * MB); });
    add("typical_4MB", [] { return scaledArticle(4 * MB); });
    add("typical_16MB", [] { return scaledArticle(16 * MB); });
    add("long_lines_40k", longLinesPage);
    add("single_line_2MB", singleLinePage);
    add("short_lines_100k", shortLinesPage);
    add("unclosed_comments_500k", unclosedCommentsPage);
    return made;
  }();
  return all;
}

// ---------------------------------------------------------------------------------------------------
// The benchmarks.

// The CPU time of this thread, the clock of Google Benchmark's CPU column: on a machine shared with other
// work it moves far less than the wall clock.
struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadCpuClock, duration>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec));
  }
};

// Milliseconds per 10^6 page bytes, from the CPU time of the whole timed loop.
double msPerMB(ThreadCpuClock::duration spent, benchmark::IterationCount iterations, std::int64_t bytes) {
  const double ms = std::chrono::duration<double, std::milli>(spent).count();
  return iterations > 0 && bytes > 0
             ? ms / static_cast<double>(iterations) / (static_cast<double>(bytes) / 1e6)
             : 0;
}

// The physical floor, to state the extraction's cost in passes over the page, a figure that does not depend
// on the machine: a plain copy of the page one byte at a time (the barrier keeps the compiler from turning
// the loop into memcpy or vector moves), and memchr over the page for every LF.
void copyByteByByte(std::string_view from, char* to) {
  for (std::size_t i = 0; i < from.size(); ++i) {
    to[i] = from[i];
    asm volatile("" : : "r"(i) : "memory");
  }
}

std::size_t countLineFeeds(std::string_view page) {
  std::size_t found = 0;
  for (const char* at = page.data();
       (at = static_cast<const char*>(std::memchr(at, '\n', page.size() - (at - page.data())))) != nullptr;
       ++at) {
    ++found;
  }
  return found;
}

// CPU time of one pass of each floor loop over every page of the workload, the best of several rounds.
std::pair<ThreadCpuClock::duration, ThreadCpuClock::duration> floorPass(const std::vector<ByteSeq>& pages) {
  std::size_t largest = 0;
  for (const ByteSeq& page : pages) largest = std::max(largest, page.view().size());
  std::vector<char> copy(largest);
  auto bestCopy = ThreadCpuClock::duration::max(), bestScan = ThreadCpuClock::duration::max();
  for (int round = 0; round < 15; ++round) {
    const auto started = ThreadCpuClock::now();
    for (const ByteSeq& page : pages) copyByteByByte(page.view(), copy.data());
    const auto copied = ThreadCpuClock::now();
    std::size_t lineFeeds = 0;
    for (const ByteSeq& page : pages) lineFeeds += countLineFeeds(page.view());
    benchmark::DoNotOptimize(lineFeeds);
    benchmark::DoNotOptimize(copy.data());
    bestCopy = std::min(bestCopy, copied - started);
    bestScan = std::min(bestScan, ThreadCpuClock::now() - copied);
  }
  return {bestCopy, bestScan};
}

void wholeExtraction(benchmark::State& state, Workload* workload) {
  const std::vector<ByteSeq>& pages = workload->pages();
  std::int64_t bodyBytes = 0;
  const auto started = ThreadCpuClock::now();
  for (auto _ : state) {
    bodyBytes = 0;
    for (const ByteSeq& page : pages) {
      ArticleResult article = extractArticle(page);  // the copy the reader makes is part of the cost
      bodyBytes += textLength(article.body);
      benchmark::DoNotOptimize(article);
    }
  }
  const auto spent = ThreadCpuClock::now() - started;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * workload->bytes());
  state.counters["ms_per_MB"] = msPerMB(spent, state.iterations(), workload->bytes());
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
  // The extraction's cost in passes of each floor loop, measured beside it in the same run.
  const auto [copyPass, scanPass] = floorPass(pages);
  const double perPass = std::chrono::duration<double>(spent).count() /
                         static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["copy_passes"] = perPass / std::max(std::chrono::duration<double>(copyPass).count(), 1e-12);
  state.counters["memchr_passes"] =
      perPass / std::max(std::chrono::duration<double>(scanPass).count(), 1e-12);
}

// The stages in the order extractArticle runs them, each value handed on as it hands it on; at[s] is when
// stage s began and at[StageCount] when the last one ended.
enum { Decode, Title, Strip, Census, Select, Date, Trim, StageCount };
constexpr const char* StageNames[StageCount] = {"decode", "title", "strip", "census",
                                                "select", "date",  "trim"};
using StageTimes = std::array<ThreadCpuClock::time_point, StageCount + 1>;

StageTimes runStages(ByteSeq page, const Array<ByteSeq>& marks, ArticleResult& result) {
  StageTimes at;
  at[0] = ThreadCpuClock::now();
  GbkText pageText(decodePageBytes(std::move(page)).release());
  at[1] = ThreadCpuClock::now();
  result.title = extractTitle(pageText);
  at[2] = ThreadCpuClock::now();
  StrippedPage stripped = stripMarkup(std::move(pageText));
  at[3] = ThreadCpuClock::now();
  BlockChoice choice;
  {
    LineCounts markCounts = countLineMarks(stripped.lineBytes, marks);
    at[4] = ThreadCpuClock::now();
    choice = selectBodyBlock(stripped.lineBytes, markCounts, marks);
  }
  at[5] = ThreadCpuClock::now();
  DatedBlock dated = extractDate(std::move(choice.bestBlock), stripped.pageText);
  result.time = std::move(dated.time);
  at[6] = ThreadCpuClock::now();
  result.body = trimBody(dated.bestBlock);
  at[7] = ThreadCpuClock::now();
  return at;
}

// Each stage timed where it runs. A stage benchmarked alone misleads: between its iterations the
// allocator hands the big buffers back to the kernel and every iteration pays the page faults again (once
// several times the pipeline's decoding cost on a 4 MB page), which the pipeline, reusing the memory its
// earlier stages freed, never does. The page is copied before the clock starts, as a reader hands over
// the page it fetched. The counters give the CPU time of each stage per pass over the workload, in the unit
// the counter's name ends with.
void stageByStage(benchmark::State& state, Workload* workload, bool inMilliseconds) {
  const std::vector<ByteSeq>& pages = workload->pages();
  std::array<ThreadCpuClock::duration, StageCount> spent{};
  for (auto _ : state) {
    for (const ByteSeq& page : pages) {
      const Array<ByteSeq> marks = buildPunctuationMarks();  // as extractArticle does first; not a stage
      ByteSeq copy = page;
      ArticleResult article;
      const StageTimes at = runStages(std::move(copy), marks, article);
      for (int s = 0; s < StageCount; ++s) spent[s] += at[s + 1] - at[s];
      benchmark::DoNotOptimize(article);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * workload->bytes());
  const double perPass =
      1.0 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  for (int s = 0; s < StageCount; ++s) {
    const double time = inMilliseconds ? std::chrono::duration<double, std::milli>(spent[s]).count()
                                       : std::chrono::duration<double, std::micro>(spent[s]).count();
    state.counters[std::string(StageNames[s]) + (inMilliseconds ? "_ms" : "_us")] = time * perPass;
  }
}

// The decoding and its reference through the regular expressions (tests/extract), timed page by page in
// one loop, taking turns at going first so that neither finds the page warmer in the cache.
void decodeBesideReference(benchmark::State& state, Workload* workload) {
  using Clock = ThreadCpuClock;
  const std::vector<ByteSeq>& pages = workload->pages();
  enum { Gbk, Utf8, Kinds };
  std::vector<int> kind;
  std::array<std::int64_t, Kinds> bytes{};
  for (const ByteSeq& page : pages) {
    const std::string_view view = page.view();
    kind.push_back(declaresUtf8(view.substr(0, view.find('\0'))) || readsAsUtf8(view) ? Utf8 : Gbk);
    bytes[kind.back()] += static_cast<std::int64_t>(page.view().size());
  }
  std::array<Clock::duration, Kinds> reference{}, decode{};
  Clock::duration utf8Test{};
  bool referenceFirst = true;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      for (int turn = 0; turn < 2; ++turn) {
        const auto started = Clock::now();
        if (referenceFirst == (turn == 0)) {
          DecodedPage decoded = reference::decodePage(pages[i]);
          reference[kind[i]] += Clock::now() - started;
          benchmark::DoNotOptimize(decoded);
        } else {
          DecodedPage decoded = decodePage(pages[i]);
          decode[kind[i]] += Clock::now() - started;
          benchmark::DoNotOptimize(decoded);
        }
      }
      if (kind[i] == Gbk) {
        const auto started = Clock::now();
        benchmark::DoNotOptimize(readsAsUtf8(pages[i].view()));
        utf8Test += Clock::now() - started;
      }
      referenceFirst = !referenceFirst;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * workload->bytes());
  for (int k : {Gbk, Utf8}) {
    if (bytes[k] == 0) continue;
    const std::string name = k == Gbk ? "gbk_" : "utf8_";
    state.counters[name + "reference"] = msPerMB(reference[k], state.iterations(), bytes[k]);
    state.counters[name + "decode"] = msPerMB(decode[k], state.iterations(), bytes[k]);
  }
  if (bytes[Gbk] > 0) state.counters["gbk_utf8_test"] = msPerMB(utf8Test, state.iterations(), bytes[Gbk]);
}

void registerAll() {
  for (const auto& workload : workloads()) {
    // Workloads of a megabyte and more read better in milliseconds; their names say which they are.
    const std::string& name = workload->name();
    const bool big = name == "corpus" || name.find("MB") != std::string::npos ||
                     name.find("_lines_") != std::string::npos || name.find("unclosed") != std::string::npos;
    const benchmark::TimeUnit unit = big ? benchmark::kMillisecond : benchmark::kMicrosecond;
    benchmark::RegisterBenchmark(("Extract/" + name).c_str(), wholeExtraction, workload.get())->Unit(unit);
    benchmark::RegisterBenchmark(("Stages/" + name).c_str(), stageByStage, workload.get(), big)->Unit(unit);
    benchmark::RegisterBenchmark(("Decode/" + name).c_str(), decodeBesideReference, workload.get())
        ->Unit(unit);
  }
}

// What follows the flag in the first argument that begins with it ("=16" of "--memory_report=16", nothing
// of "--memory_report"), or no value when no argument does.
std::optional<std::string_view> flagRest(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(flag)) return arg.substr(flag.size());
  }
  return std::nullopt;
}

// --dump_page=NAME writes the pages of one workload to standard output and ends the program.
std::optional<int> dumpPage(int argc, char** argv) {
  const std::optional<std::string_view> rest = flagRest(argc, argv, "--dump_page=");
  if (!rest) return std::nullopt;
  const std::string_view wanted = *rest;
  for (const auto& workload : workloads()) {
    if (workload->name() != wanted) continue;
    for (const ByteSeq& page : workload->pages()) std::cout << page.view();
    std::cout.flush();
    return 0;
  }
  std::cerr << "extract_bench: no workload named " << wanted << "; there are:";
  for (const auto& workload : workloads()) std::cerr << ' ' << workload->name();
  std::cerr << '\n';
  return 2;
}

// --memory_report[=MB] extracts one page of each shape at that size (16 MB by default), each in a child
// process of its own, three times, and prints the least CPU time per MB and the highest peak resident
// memory of the three beside the typical page's, with the bounds: at most 6 times the page plus 50 MB,
// and at most 3 times the typical page's time per MB. The page is handed to the extraction as the window
// hands it over.
struct ShapeFigures {
  double ms = 0;
  double peakMB = 0;                         // the child's peak resident size, the page included
  double beforeMB = 0;                       // its resident size just before the extraction, the page built
  std::array<double, StageCount> stageMs{};  // with --stage_times: each stage's part of ms
};

double statusMB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024;
  }
  return 0;
}

std::optional<ShapeFigures> measureInChild(const Shape& shape, std::size_t bytes, bool stageTimes) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(channel[0]);
    keepPageSizedBuffers();
    clearPunctuationMarks();
    ByteSeq page(shape.make(bytes));
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak so far is the page's making: start afresh
    ShapeFigures figures;
    figures.beforeMB = statusMB("VmRSS:");
    const auto started = ThreadCpuClock::now();
    ArticleResult article;
    if (stageTimes) {
      const StageTimes at = runStages(std::move(page), buildPunctuationMarks(), article);
      for (int k = 0; k < StageCount; ++k)
        figures.stageMs[k] = std::chrono::duration<double, std::milli>(at[k + 1] - at[k]).count();
    } else {
      article = extractArticle(std::move(page));
    }
    figures.ms = std::chrono::duration<double, std::milli>(ThreadCpuClock::now() - started).count();
    benchmark::DoNotOptimize(article);
    figures.peakMB = statusMB("VmHWM:");
    const bool written = write(channel[1], &figures, sizeof figures) == sizeof figures;
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  ShapeFigures figures;
  const bool read = ::read(channel[0], &figures, sizeof figures) == sizeof figures;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return figures;
}

// --shapes=A,B: the shapes the memory report measures besides the typical page (every shape by default).
bool shapeWanted(int argc, char** argv, std::string_view name) {
  const std::optional<std::string_view> rest = flagRest(argc, argv, "--shapes=");
  if (!rest) return true;
  const std::string list = "," + std::string(*rest) + ",";
  return name == "typical" || list.find("," + std::string(name) + ",") != std::string::npos;
}

std::optional<int> memoryReport(int argc, char** argv) {
  const std::optional<std::string_view> rest = flagRest(argc, argv, "--memory_report");
  if (!rest) return std::nullopt;
  double megabytes = 16;
  if (rest->starts_with('=')) megabytes = std::strtod(std::string(rest->substr(1)).c_str(), nullptr);
  const auto bytes = static_cast<std::size_t>(megabytes * static_cast<double>(MB));
  if (bytes == 0) {
    std::cerr << "extract_bench: --memory_report=MB wants a size above 0\n";
    return 2;
  }
  const double pageMB = static_cast<double>(bytes) / static_cast<double>(MB);
  // The stages run one by one as extractArticle runs them, each timed, instead of extractArticle itself.
  const bool stageTimes = flagRest(argc, argv, "--stage_times").has_value();
  std::printf("%-18s %9s %10s %8s %9s %10s %8s  %s\n", "shape", "page_MiB", "ms", "MiB/s", "x_typical",
              "peak_MiB", "x_page", "within bounds (peak <= 6 x page + 50 MiB, time <= 3 x typical)");
  double typicalMsPerMB = 0;
  bool allWithin = true;
  for (const Shape& shape : Shapes) {
    if (!shapeWanted(argc, argv, shape.name)) continue;
    // Three children a shape: the least time (a child that met a busy moment does not decide the ratio)
    // and the highest peak.
    std::optional<ShapeFigures> figures;
    for (int round = 0; round < 3; ++round) {
      const std::optional<ShapeFigures> measured = measureInChild(shape, bytes, stageTimes);
      if (!measured) {
        figures.reset();
        break;
      }
      if (!figures) {
        figures = measured;
      } else {
        if (measured->ms < figures->ms) {
          figures->ms = measured->ms;
          figures->stageMs = measured->stageMs;
        }
        figures->peakMB = std::max(figures->peakMB, measured->peakMB);
      }
    }
    if (!figures) {
      std::printf("%-18s failed in its child process\n", shape.name);
      allWithin = false;
      continue;
    }
    const double msPerMB = figures->ms / pageMB;
    if (typicalMsPerMB == 0) typicalMsPerMB = msPerMB;
    const double timeRatio = msPerMB / typicalMsPerMB;
    const bool within = figures->peakMB <= 6 * pageMB + 50 && timeRatio <= 3;
    allWithin = allWithin && within;
    std::printf("%-18s %9.1f %10.1f %8.1f %9.2f %10.1f %8.2f  %s\n", shape.name, pageMB, figures->ms,
                pageMB / (figures->ms / 1000), timeRatio, figures->peakMB, figures->peakMB / pageMB,
                within ? "yes" : "NO");
    if (stageTimes) {
      std::printf("%-18s", "");
      for (int k = 0; k < StageCount; ++k) std::printf(" %s %.1f", StageNames[k], figures->stageMs[k]);
      std::printf("  (ms)\n");
    }
    std::fflush(stdout);
  }
  return allWithin ? 0 : 1;
}

// --page_report[=N]: the extraction of each corpus page on its own, 21 rounds taking turns page by page,
// the median CPU time per MB of each; prints the N slowest pages and the typical 100 KB page beside them.
std::optional<int> pageReport(int argc, char** argv) {
  const std::optional<std::string_view> rest = flagRest(argc, argv, "--page_report");
  if (!rest) return std::nullopt;
  int shown = 10;
  if (rest->starts_with('=')) shown = std::atoi(std::string(rest->substr(1)).c_str());
  keepPageSizedBuffers();
  clearPunctuationMarks();
  std::vector<std::pair<std::string, ByteSeq>> pages;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpusFolder())) {
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) pages.emplace_back(file.stem().string(), ByteSeq(readFile(file)));
  pages.emplace_back("(typical 100 KB page)", ByteSeq(typicalArticle().whole()));
  constexpr int Rounds = 21;
  std::vector<std::vector<double>> msPerMB(pages.size());
  for (int round = 0; round < Rounds; ++round) {
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const auto started = ThreadCpuClock::now();
      ArticleResult article = extractArticle(pages[k].second);
      const auto spent = ThreadCpuClock::now() - started;
      benchmark::DoNotOptimize(article);
      msPerMB[k].push_back(std::chrono::duration<double, std::milli>(spent).count() /
                           (static_cast<double>(pages[k].second.view().size()) / 1e6));
    }
  }
  std::vector<std::pair<double, std::size_t>> medians;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    std::nth_element(msPerMB[k].begin(), msPerMB[k].begin() + Rounds / 2, msPerMB[k].end());
    medians.emplace_back(msPerMB[k][Rounds / 2], k);
  }
  std::sort(medians.rbegin(), medians.rend());
  std::printf("%-28s %10s %10s\n", "page", "bytes", "ms_per_MB");
  for (std::size_t r = 0; r < medians.size(); ++r) {
    const auto [median, k] = medians[r];
    if (static_cast<int>(r) >= shown && k + 1 != pages.size()) continue;
    std::printf("%-28s %10zu %10.2f\n", pages[k].first.c_str(), pages[k].second.view().size(), median);
  }
  return 0;
}

// --shape_workloads=MB adds every shape at that size as a workload (shape_<name>_<MB>MB) and is taken out
// of the arguments before Google Benchmark reads them.
bool addShapeWorkloads(int& argc, char** argv) {
  constexpr std::string_view flag = "--shape_workloads=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(flag)) continue;
    const double megabytes = std::strtod(std::string(arg.substr(flag.size())).c_str(), nullptr);
    if (!(megabytes > 0)) {
      std::cerr << "extract_bench: --shape_workloads=MB wants a size above 0\n";
      return false;
    }
    const auto bytes = static_cast<std::size_t>(megabytes * static_cast<double>(MB));
    for (const Shape& shape : Shapes) {
      const auto make = shape.make;
      workloads().push_back(std::make_unique<Workload>(
          "shape_" + std::string(shape.name) + "_" + std::string(arg.substr(flag.size())) + "MB",
          [make, bytes] { return std::vector<std::string>{make(bytes)}; }));
    }
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  return true;
}

}  // namespace
}  // namespace reader

int main(int argc, char** argv) {
  if (std::optional<int> status = reader::dumpPage(argc, argv)) return *status;
  if (std::optional<int> status = reader::pageReport(argc, argv)) return *status;
  if (std::optional<int> status = reader::memoryReport(argc, argv)) return *status;
  reader::keepPageSizedBuffers();  // as the programs do
  reader::clearPunctuationMarks();
  if (!reader::addShapeWorkloads(argc, argv)) return 2;
  reader::registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  reader::releasePunctuationMarks();
  return 0;
}
