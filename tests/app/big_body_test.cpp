// Read of a page whose article runs to several megabytes: the window must answer again within a small
// multiple of what the extraction alone costs (the command-line reader's work: extract and print), show
// every byte of the body in the body's format, and the body box must not need many times the body's
// size in memory to show it. Each for an article of many paragraphs, one that is a single line, and one
// of hundreds of thousands of short lines.
#include <gtest/gtest.h>
#include <time.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "app/body_pieces.h"
#include "app/main_window.h"
#include "extract/article.h"
#include "loopback_server.h"
#include "services/charset.h"

// Freed memory is handed back at once, as in the program, so that the peak measured below is the
// window's and not the sanitizer's store of freed blocks.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=0";
}

namespace reader {
namespace {

// The processor time of the whole process, every thread together.
struct ProcessClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ProcessClock, duration>;
  static time_point now() {
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
  }
};

constexpr std::size_t kPageBytes = std::size_t{3} << 20;

std::string gbk(const char16_t* text) {
  return std::string(utf16ToGbk(text).view());
}

// Prose in code page 936, one paragraph at a time: most with several commas, every seventh a single
// sentence (which is what the block selection starts from). The same paragraphs each run.
class ProseWriter {
 public:
  std::string paragraph() {
    std::string text = indent_;
    const bool oneSentence = count_++ % 7 == 3;
    const std::uint32_t clauses = oneSentence ? 3 : 6 + pick(20);
    for (std::uint32_t i = 0; i < clauses; ++i) {
      if (i > 0 && !oneSentence) text += comma_;
      text += phrases_[pick(std::size(phrases_))];
    }
    return text + stop_;
  }

 private:
  std::uint32_t pick(std::size_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) % static_cast<std::uint32_t>(n);
  }

  std::string comma_ = gbk(u"，"), stop_ = gbk(u"。"), indent_ = gbk(u"　　");
  std::string phrases_[8] = {gbk(u"随着气温回升"),     gbk(u"江南各地古镇迎来了旅游旺季"),
                             gbk(u"周末期间游客人数"), gbk(u"比去年同期增长了三成以上"),
                             gbk(u"街巷两旁的茶馆"),   gbk(u"书店和手工作坊生意兴隆"),
                             gbk(u"当地文旅部门介绍"), gbk(u"今年新开放了两条历史街区")};
  std::uint32_t state_ = 12345;
  int count_ = 0;
};

// Three shapes of a long article: paragraph after paragraph; all of it in one line (a page that never
// breaks its text), which the box cannot lay out whole in any reasonable time; and a long line followed
// by hundreds of thousands of short ones, each of which would cost a paragraph of the box its fixed price.
enum class Form { Paragraphs, OneLine, ShortLines };
struct Shape {
  const char* name;
  Form form;
};
void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}
const Shape kShapes[] = {
    {"Paragraphs", Form::Paragraphs},
    {"OneLine", Form::OneLine},
    {"ShortLines", Form::ShortLines},
};

// How many paragraphs the box makes of a body: one a line (of thousands) for an ordinary article; for
// the other shapes, few, each up to the most the box lays out at once.
void expectParagraphCount(int paragraphs, Form form, std::size_t bodyBytes) {
  if (form == Form::Paragraphs) {
    EXPECT_GT(paragraphs, 10000);
    EXPECT_LE(paragraphs, static_cast<int>(BodyParagraphs));
  } else {
    EXPECT_GE(paragraphs, static_cast<int>(bodyBytes / BodyParagraphBytes));
    EXPECT_LE(paragraphs, static_cast<int>(2 * bodyBytes / BodyParagraphBytes + 2));
  }
}

// The short lines alternate between 20 bytes with one comma and a single letter, so that the block
// selection takes every one of them into the body.
std::string shortLinesOpening() {
  return gbk(u"江南各地古镇迎来了旅游旺季，游客人数增长了三成以上，街巷两旁的茶馆生意兴隆");
}
std::string shortLine() {
  return gbk(u"文字文字文字文字，文");
}

// A news page whose article is nearly all of it: the headline and date above, then the article in one
// of the shapes, then the editor's line and the page's closing lines below.
std::string bigArticlePage(std::size_t bytes, Form form) {
  const std::string tail = "</div>\r\n<br>\r\n<br>\r\n<br>\r\n<br>\r\n<br>\r\n<p>" +
                           gbk(u"（责任编辑：李明）") + "</p>\r\n</body>\r\n</html>\r\n";
  std::string page = "<html>\r\n<head>\r\n<title>" + gbk(u"江南古镇迎来旅游旺季_新闻中心") +
                     "</title>\r\n</head>\r\n<body>\r\n<h1>" + gbk(u"江南古镇迎来旅游旺季") +
                     "</h1>\r\n<div class=\"info\">2023-05-12 10:21</div>\r\n<div id=\"content\">\r\n";
  ProseWriter prose;
  switch (form) {
    case Form::Paragraphs:
      while (page.size() + tail.size() < bytes) page += "<p>" + prose.paragraph() + "</p>\r\n";
      return page + tail;
    case Form::OneLine:
      page += "<p>";
      while (page.size() + tail.size() + 6 < bytes) page += prose.paragraph();
      return page + "</p>\r\n" + tail;
    case Form::ShortLines:
      page += "<br><br><br><br>" + shortLinesOpening() + "<br>";
      while (page.size() + tail.size() < bytes) page += shortLine() + "<br>x<br>";
      return page + tail;
  }
  return page;
}

// A body as the extraction gives it: indented once, its lines joined by CR LF.
GbkText bigBody(std::size_t bytes, Form form) {
  std::string body = "    ";
  if (form == Form::ShortLines) {
    body += shortLinesOpening();
    while (body.size() < bytes) body += "\r\n" + shortLine() + "\r\nx";
    return GbkText(body);
  }
  ProseWriter prose;
  body += prose.paragraph();
  while (body.size() < bytes) body += (form == Form::OneLine ? "" : "\r\n") + prose.paragraph();
  return GbkText(body);
}

// The box holds the body and nothing else: each CR LF of the body a paragraph break, or a line break
// within a paragraph where many lines are packed into one, and the only other breaks inside lines longer
// than the box lays out at once, after a sentence.
void expectBoxHolds(QTextDocument* document, const GbkText& body, Form form) {
  std::string_view rest = body.view();
  int addedBreaks = 0, lineBreaks = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    QString shown = block.text();
    lineBreaks += static_cast<int>(shown.count(QChar::LineSeparator));
    shown.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    const GbkText text = utf16ToGbk(shown.toStdU16String());
    if (rest.substr(0, text.view().size()) != text.view()) {
      ADD_FAILURE() << "paragraph " << block.blockNumber() << " is not the body's text at byte "
                    << body.view().size() - rest.size();
      return;
    }
    EXPECT_LE(text.view().size(), BodyParagraphBytes) << "paragraph " << block.blockNumber();
    rest.remove_prefix(text.view().size());
    if (!block.next().isValid()) break;
    if (rest.substr(0, 2) == "\r\n") {
      rest.remove_prefix(2);
    } else {
      ++addedBreaks;
      EXPECT_TRUE(text.view().ends_with(gbk(u"。"))) << "paragraph " << block.blockNumber();
    }
  }
  EXPECT_TRUE(rest.empty()) << rest.size() << " bytes of the body are missing";
  EXPECT_EQ(addedBreaks > 0, form == Form::OneLine) << addedBreaks << " breaks the body does not have";
  EXPECT_EQ(lineBreaks > 0, form == Form::ShortLines) << lineBreaks << " lines packed into paragraphs";
}

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Lets the peak resident size start again from the present one.
bool resetPeakResident() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  clearRefs.flush();
  return static_cast<bool>(clearRefs);
}

template <class Widget>
Widget* control(QWidget& window, const char16_t* name) {
  auto* found = window.findChild<Widget*>(QString::fromUtf16(name), Qt::FindDirectChildrenOnly);
  if (found == nullptr) ADD_FAILURE() << "no control named " << QString::fromUtf16(name).toStdString();
  return found;
}

class BigBodyTest : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    window_.showCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    address_ = control<QLineEdit>(window_, u"编辑框1");
    readButton_ = control<QPushButton>(window_, u"按钮1");
    title_ = control<QLineEdit>(window_, u"编辑框2");
    body_ = control<QPlainTextEdit>(window_, u"超级编辑框1");
    ASSERT_TRUE(address_ && readButton_ && title_ && body_);
  }

  MainWindow window_;
  QLineEdit* address_ = nullptr;
  QPushButton* readButton_ = nullptr;
  QLineEdit* title_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
};

TEST_P(BigBodyTest, ReadAnswersAgainWithinThreeTimesTheExtractionAndShowsTheWholeBody) {
  const std::string page = bigArticlePage(kPageBytes, GetParam().form);
  testing::LoopbackServer server(page);
  address_->setText(QString::fromStdString(server.address("/big.html")));

  // What the command-line reader does with the page once it has its bytes: extract, and turn the three
  // fields into the terminal's text.
  const auto extractAndPrint = [&page] {
    ArticleResult result = extractArticle(ByteSeq(page));
    const std::size_t printed = gbkToUtf8(result.title.view()).size() + gbkToUtf8(result.time.view()).size() +
                                gbkToUtf8(result.body.view()).size();
    EXPECT_GT(printed, 0u);
    return result;
  };
  // A Read as the user meets it: from the click until the page is in and shown, the window has painted
  // what it shows and has taken a key typed into the title box.
  int reads = 0;
  const auto readUntilAnswering = [&] {
    QSignalSpy finished(&window_, &MainWindow::readFinished);
    QTest::mouseClick(readButton_, Qt::LeftButton);
    if (finished.isEmpty()) {
      ASSERT_TRUE(finished.wait(60000)) << "the Read never ended";
    }
    QCoreApplication::processEvents();
    window_.repaint();
    title_->setFocus();
    title_->end(false);
    QTest::keyClick(title_, Qt::Key_X);
    ++reads;
    EXPECT_TRUE(title_->text().endsWith(QLatin1Char('x'))) << "the window did not take the key";
  };

  // Best of three, side by side, in the process's own processor time (the loopback server's thread
  // included), so that other work on the machine falls on neither.
  using Seconds = std::chrono::duration<double>;
  Seconds extraction = Seconds::max(), read = Seconds::max();
  ArticleResult expected;
  for (int round = 0; round < 3; ++round) {
    auto start = ProcessClock::now();
    expected = extractAndPrint();
    extraction = std::min<Seconds>(extraction, ProcessClock::now() - start);
    start = ProcessClock::now();
    readUntilAnswering();
    read = std::min<Seconds>(read, ProcessClock::now() - start);
  }
  std::printf(
      "page %zu bytes, body %zu bytes: extract and print %.3f s, Read until answering %.3f s (%.2fx)\n",
      page.size(), expected.body.view().size(), extraction.count(), read.count(),
      read.count() / extraction.count());
  ASSERT_GT(expected.body.view().size(), page.size() * 3 / 4) << "the page must yield a body of megabytes";
  EXPECT_LT(read.count(), 3 * extraction.count());

  EXPECT_EQ(server.requestLines().size(), static_cast<std::size_t>(reads));
  QTextDocument* document = body_->document();
  expectBoxHolds(document, expected.body, GetParam().form);
  expectParagraphCount(document->blockCount(), GetParam().form, expected.body.view().size());
  EXPECT_EQ(title_->text().chopped(1), QString::fromUtf16(u"江南古镇迎来旅游旺季"));

  // One format over the whole body: the body's face at 9 points.
  int checkedCharacters = 0, fragments = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.fontFamilies().toStringList() != QStringList{QString::fromUtf16(u"微软雅黑")} ||
          format.fontPointSize() != 9.0 || format.fontWeight() != QFont::Normal) {
        ADD_FAILURE() << "block " << block.blockNumber() << " is not in the body's format";
        return;
      }
      checkedCharacters += it.fragment().length();
      ++fragments;
    }
  }
  EXPECT_EQ(checkedCharacters, document->characterCount() - document->blockCount());
  EXPECT_GE(fragments, document->blockCount() - 1);
}

TEST_P(BigBodyTest, ShowingTheBodyLaysOutWhatIsInViewAndNeedsAFewTimesItsSizeInMemory) {
  const GbkText body = bigBody(kPageBytes, GetParam().form);
  const std::size_t bodyBytes = body.view().size();
  window_.showBody(GbkText("    "));
  QCoreApplication::processEvents();
  const long before = statusKiB("VmRSS:");
  if (!resetPeakResident()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  window_.showBody(body);
  QCoreApplication::processEvents();
  window_.repaint();
  const long peak = statusKiB("VmHWM:");
  ASSERT_GT(before, 0);
  const double growth = static_cast<double>(peak - before) * 1024.0;
  std::printf("body %zu bytes: peak resident %ld KiB over %ld KiB before (%.2fx the body)\n", bodyBytes,
              peak - before, before, growth / static_cast<double>(bodyBytes));
  // The body in the box as UTF-16, the one text the conversion goes through, and the paragraphs' own
  // records: a few times the body. A layout of every paragraph kept at once would be several times more.
  EXPECT_LT(growth, 5.0 * static_cast<double>(bodyBytes));

  // Only the paragraphs around the view have lines; the rest wait until they are scrolled to.
  QTextDocument* document = body_->document();
  int laidOut = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block.layout() != nullptr && block.layout()->lineCount() > 0) laidOut += block.length();
  }
  expectParagraphCount(document->blockCount(), GetParam().form, bodyBytes);
  EXPECT_GT(laidOut, 0);
  EXPECT_LT(laidOut, document->characterCount() / 20) << "characters laid out";
}

// Packing lines into fewer paragraphs changes nothing that shows: the first screen of a body of more
// lines than the box takes as paragraphs is, pixel for pixel, what the same lines show as one paragraph
// each. The screen holds a line that wraps, an empty line and short lines.
TEST(PackedBody, LooksExactlyLikeOneParagraphPerLine) {
  MainWindow window;
  window.showCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* box = control<QPlainTextEdit>(window, u"超级编辑框1");
  ASSERT_TRUE(box);
  std::string lines = "    ";
  for (int i = 0; i < 40; ++i) lines += gbk(u"第一段");
  lines += "\r\n\r\n" + shortLinesOpening();
  const auto moreLines = [](std::string body, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) body += "\r\n" + shortLine() + "\r\nx";
    return body;
  };
  const std::string screenful = moreLines(lines, 20);
  const std::string many = moreLines(lines, BodyParagraphs / 2 + 1);
  const auto firstScreen = [&](const std::string& body) {
    window.showBody(GbkText(body));
    QCoreApplication::processEvents();
    return box->viewport()->grab().toImage();
  };

  const QImage apart = firstScreen(screenful);
  EXPECT_EQ(box->document()->blockCount(), 43);
  const QImage packed = firstScreen(many);
  EXPECT_LT(box->document()->blockCount(), 100) << "the lines are not packed";
  // And it reads and copies as the lines it is.
  const QString manyText =
      QString::fromStdU16String(gbkToUtf16(many)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_TRUE(box->toPlainText() == manyText);
  box->selectAll();
  box->copy();
  EXPECT_TRUE(QGuiApplication::clipboard()->text() == manyText);
  ASSERT_EQ(apart.size(), packed.size());
  EXPECT_TRUE(apart == packed) << "the packed body does not look the same";
  // Not two pictures of nothing: the text is drawn, in more than one colour.
  int drawn = 0;
  for (int y = 0; y < apart.height(); ++y) {
    for (int x = 0; x < apart.width(); ++x) drawn += apart.pixel(x, y) != apart.pixel(0, 0) ? 1 : 0;
  }
  EXPECT_GT(drawn, apart.width() * apart.height() / 50);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BigBodyTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reader
