// The window as the user meets it: its controls, its frame, the keys it answers, and the Read command
// against pages served on loopback. Expected Chinese texts are written as UTF-16 literals here, so they
// check the window's own code-page-936 texts rather than repeat them.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "extract/article.h"
#include "fetch/loopback_http_server.h"
#include "loopback_server.h"
#include "services/charset.h"
#include "text/byte_text.h"

namespace reader {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

QString text16(const char16_t* text) {
  return QString::fromUtf16(text);
}

// A box's text back in code page 936.
GbkText gbkFromBox(const QString& text) {
  return utf16ToGbk(text.toStdU16String());
}

// Types text that has no key of its own, as an input method delivers it: one key event per character.
void typeText(QWidget* widget, const QString& text) {
  for (QChar character : text) {
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
  }
}

// The request line with every %XX escape turned back into its byte.
std::string percentDecoded(const std::string& line) {
  std::string bytes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 2 < line.size()) {
      bytes += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += line[i];
    }
  }
  return bytes;
}

std::string readFixture(const std::string& name) {
  std::ifstream file(std::string(READER_APP_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const char16_t* const kAddressBox = u"编辑框1";
const char16_t* const kReadButton = u"按钮1";
const char16_t* const kTitleBox = u"编辑框2";
const char16_t* const kDateBox = u"编辑框3";
const char16_t* const kBodyBox = u"超级编辑框1";
const char16_t* const kBodyFace = u"微软雅黑";
const char16_t* const kTypingFace = u"宋体";
const char16_t* const kNoteLabel = u"标签4";
const char16_t* const kNote = u"说明:文章内容过小可能会读取不了..软件由青禾工作室编译";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { window_ = std::make_unique<MainWindow>(); }

  template <class Widget>
  Widget* control(const char16_t* name) {
    auto* found = window_->findChild<Widget*>(text16(name), Qt::FindDirectChildrenOnly);
    if (found == nullptr) ADD_FAILURE() << "no control named " << text16(name).toStdString();
    return found;
  }
  QLineEdit* addressBox() { return control<QLineEdit>(kAddressBox); }
  QPushButton* readButton() { return control<QPushButton>(kReadButton); }
  QLineEdit* titleBox() { return control<QLineEdit>(kTitleBox); }
  QLineEdit* dateBox() { return control<QLineEdit>(kDateBox); }
  QPlainTextEdit* bodyBox() { return control<QPlainTextEdit>(kBodyBox); }
  QLabel* noteLabel() { return control<QLabel>(kNoteLabel); }

  // Shown, exposed and active, so that the window's keyboard shortcuts apply.
  void showActive() {
    window_->showCentred();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  // Presses Read and waits, as the user does, until the Read has filled the boxes.
  void clickRead() {
    QSignalSpy finished(window_.get(), &MainWindow::readFinished);
    QTest::mouseClick(readButton(), Qt::LeftButton);
    if (finished.isEmpty()) {
      EXPECT_TRUE(finished.wait(20000)) << "the Read never ended";
    }
  }

  std::unique_ptr<MainWindow> window_;
};

// Every character in the body box carries exactly the given face at 9 points, on the baseline, with
// no effects and the automatic colour.
void expectWholeBodyIn(QPlainTextEdit* box, const QString& face) {
  int checkedCharacters = 0;
  for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextCharFormat format = fragment.fragment().charFormat();
      const QString where = fragment.fragment().text();
      EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{face}) << where.toStdString();
      EXPECT_EQ(format.fontPointSize(), 9.0) << where.toStdString();
      EXPECT_EQ(format.verticalAlignment(), QTextCharFormat::AlignNormal) << where.toStdString();
      EXPECT_EQ(format.fontWeight(), QFont::Normal) << where.toStdString();
      EXPECT_FALSE(format.fontItalic() || format.fontUnderline() || format.fontStrikeOut())
          << where.toStdString();
      EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << where.toStdString();
      checkedCharacters += fragment.fragment().length();
    }
  }
  // Every character but the paragraph separators, which carry no format of their own.
  EXPECT_EQ(checkedCharacters, box->document()->characterCount() - box->document()->blockCount());
}

TEST_F(WindowTest, ControlsHaveTheirNamesPlacesTextsAndTabStops) {
  struct Expected {
    const char16_t* name;
    const char* kind;
    QRect geometry;
    const char16_t* text;  // nullptr: not checked here (the address box holds a sample address)
    bool tabStop;
  };
  const std::vector<Expected> table = {
      {u"标签1", "QLabel", {40, 16, 56, 24}, u"要取地址", false},
      {kAddressBox, "QLineEdit", {96, 16, 328, 24}, nullptr, true},
      {kReadButton, "QPushButton", {431, 16, 65, 23}, u"读取", true},
      {u"标签4",
       "QLabel",
       {96, 40, 360, 24},
       u"说明:文章内容过小可能会读取不了..软件由青禾工作室编译",
       false},
      {u"标签2", "QLabel", {40, 64, 56, 24}, u"文章标题:", false},
      {kTitleBox, "QLineEdit", {96, 65, 399, 24}, u"", true},
      {u"标签3", "QLabel", {40, 92, 56, 24}, u"文章时间:", false},
      {kDateBox, "QLineEdit", {96, 93, 399, 24}, u"", true},
      {kBodyBox, "QPlainTextEdit", {40, 128, 456, 256}, u"", true},
  };
  EXPECT_EQ(window_->objectName(), text16(u"窗口"));
  EXPECT_EQ(window_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
            static_cast<qsizetype>(table.size()));
  for (const Expected& expected : table) {
    SCOPED_TRACE(text16(expected.name).toStdString());
    auto* widget = control<QWidget>(expected.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), expected.kind);
    EXPECT_EQ(widget->geometry(), expected.geometry);
    EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, expected.tabStop);
    if (expected.tabStop) {
      EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
    }
    if (expected.text == nullptr) continue;
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) shown = button->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) shown = line->text();
    if (auto* body = qobject_cast<QPlainTextEdit*>(widget)) shown = body->toPlainText();
    EXPECT_EQ(shown, text16(expected.text));
  }
  EXPECT_TRUE(addressBox()->text().startsWith(QStringLiteral("http://")));
  // No box cuts what it is given, however long.
  for (QLineEdit* box : {addressBox(), titleBox(), dateBox()}) {
    box->setText(QString(100000, QLatin1Char('x')));
    EXPECT_EQ(box->text().size(), 100000);
  }
}

TEST_F(WindowTest, TabAndShiftTabVisitTheTabStopsInOrder) {
  showActive();
  const std::vector<QWidget*> order = {addressBox(), readButton(), titleBox(), dateBox(), bodyBox()};
  EXPECT_EQ(QApplication::focusWidget(), addressBox());
  for (std::size_t i = 1; i <= order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i % order.size()]) << "Tab step " << i;
  }
  for (std::size_t i = order.size(); i >= 1; --i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), order[i - 1]) << "Shift+Tab step " << i;
  }
  EXPECT_TRUE(bodyBox()->toPlainText().isEmpty()) << "Tab must not type into the body box";
}

TEST_F(WindowTest, FrameIsUntitledCentredFixedAndWithoutMaximise) {
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_TRUE(flags & Qt::Window);
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window_->windowTitle().isEmpty());

  window_->showCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window_->frameGeometry().size(), QSize(513, 422));
  EXPECT_EQ(window_->frameGeometry().topLeft(),
            QPoint(screen.x() + (screen.width() - 513) / 2, screen.y() + (screen.height() - 422) / 2));
  EXPECT_GE(window_->width(), 496);
  EXPECT_GE(window_->height(), 384);

  const QSize fixed = window_->size();
  EXPECT_EQ(window_->minimumSize(), fixed);
  EXPECT_EQ(window_->maximumSize(), fixed);
  EXPECT_EQ(window_->windowHandle()->minimumSize(), window_->windowHandle()->maximumSize());
  window_->resize(800, 600);
  EXPECT_EQ(window_->size(), fixed);
  window_->resize(300, 200);
  EXPECT_EQ(window_->size(), fixed);
}

TEST_F(WindowTest, EscClosesTheWindowFromEveryControl) {
  for (const char16_t* name : {kAddressBox, kReadButton, kTitleBox, kDateBox, kBodyBox}) {
    SCOPED_TRACE(text16(name).toStdString());
    window_ = std::make_unique<MainWindow>();
    showActive();
    auto* focused = control<QWidget>(name);
    focused->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focused);
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
  }
}

TEST_F(WindowTest, EnterStartsNothingAndOnlyTheButtonReads) {
  LoopbackServer server(readFixture("article_a.html"));
  showActive();
  addressBox()->setText(QString::fromStdString(server.address("/a.html")));
  titleBox()->setText(QStringLiteral("typed by the user"));
  for (QWidget* focused : std::vector<QWidget*>{addressBox(), readButton(), titleBox(), dateBox()}) {
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::keyClick(focused, Qt::Key_Enter);
  }
  EXPECT_TRUE(server.requestLines().empty());
  EXPECT_EQ(titleBox()->text(), QStringLiteral("typed by the user"));
  EXPECT_TRUE(window_->isVisible());

  clickRead();
  EXPECT_EQ(server.requestLines().size(), 1u);
  EXPECT_NE(titleBox()->text(), QStringLiteral("typed by the user"));
}

TEST_F(WindowTest, ReadOfAnEmptyAddressEmptiesTheBoxesAndShowsTheIndentInTheBodyFace) {
  addressBox()->clear();
  titleBox()->setText(QStringLiteral("old title"));
  dateBox()->setText(QStringLiteral("2001-01-01"));
  bodyBox()->setPlainText(QStringLiteral("old body"));
  clickRead();
  EXPECT_EQ(titleBox()->text(), QString());
  EXPECT_EQ(dateBox()->text(), QString());
  EXPECT_EQ(bodyBox()->toPlainText(), QStringLiteral("    "));
  expectWholeBodyIn(bodyBox(), text16(kBodyFace));
}

TEST_F(WindowTest, ReadOfALoopbackPageFillsTheBoxesWithWhatTheExtractionFinds) {
  const std::string page = readFixture("article_a.html");
  ASSERT_FALSE(page.empty());
  LoopbackServer server(page);
  showActive();
  // The typed address reaches the server as its code-page-936 bytes (raw, or %-escaped on the way):
  // 新闻 is D0C2 CEC5, 古镇 B9C5 D5F2.
  addressBox()->setText(QString::fromStdString(server.address("/")) + text16(u"新闻/古镇.html"));
  clickRead();

  ASSERT_EQ(server.requestLines().size(), 1u);
  EXPECT_EQ(percentDecoded(server.requestLines()[0]), "GET /\xD0\xC2\xCE\xC5/\xB9\xC5\xD5\xF2.html HTTP/1.0");

  // The title before its "_", the date line and the headline above it gone, the source line cut at
  // the last "。" before it, the paragraphs indented once and separated by the page's empty lines.
  EXPECT_EQ(titleBox()->text(), text16(u"江南古镇迎来旅游旺季"));
  EXPECT_EQ(dateBox()->text(), text16(u"2023-05-12"));
  EXPECT_EQ(
      bodyBox()->toPlainText(),
      text16(
          u"    随着气温回升，江南各地古镇迎来了今年的旅游旺季。周末期间，游客人数比去年同期增长了三成以上，"
          u"街巷两旁的茶馆、书店和手工作坊生意兴隆。\n\n"
          u"当地文旅部门介绍，今年古镇新开放了两条历史街区，并增加了夜游线路。为了缓解交通压力，"
          u"景区在周边设置了临时停车场，并开通了免费接驳车。\n\n"
          u"不少游客表示，古镇保留了传统的建筑风貌，小桥流水、白墙黛瓦，很适合全家一起出游。"
          u"一位来自上海的游客说：“这里的节奏很慢，让人放松。”"));
  EXPECT_EQ(bodyBox()->document()->blockCount(), 5);
  expectWholeBodyIn(bodyBox(), text16(kBodyFace));
  // The boxes hold exactly what the extraction gives for the page, through the one conversion.
  const ArticleResult extracted = extractArticle(ByteSeq(page));
  EXPECT_EQ(gbkFromBox(titleBox()->text()), extracted.title);
  EXPECT_EQ(gbkFromBox(dateBox()->text()), extracted.time);
  EXPECT_EQ(gbkFromBox(bodyBox()->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"))),
            extracted.body);

  const QString picture = QStringLiteral(READER_APP_OUTPUT_DIR "/window_after_read.png");
  EXPECT_TRUE(window_->grab().save(picture, "PNG"));
}

TEST_F(WindowTest, SecondReadReplacesTheBodyAndItsFormatAfterTheUserEditedIt) {
  LoopbackServer first(readFixture("article_a.html"));
  LoopbackServer second(readFixture("article_b.html"));
  showActive();
  addressBox()->setText(QString::fromStdString(first.address("/a.html")));
  clickRead();

  // The user reformats everything that was shown, then types more in yet another format.
  QTextCursor all(bodyBox()->document());
  all.select(QTextCursor::Document);
  QTextCharFormat loud;
  loud.setFontFamilies({QStringLiteral("Courier")});
  loud.setFontPointSize(20);
  loud.setFontWeight(QFont::Bold);
  loud.setFontItalic(true);
  loud.setFontUnderline(true);
  loud.setFontStrikeOut(true);
  loud.setForeground(Qt::red);
  loud.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  all.mergeCharFormat(loud);
  bodyBox()->moveCursor(QTextCursor::End);
  bodyBox()->mergeCurrentCharFormat(loud);
  bodyBox()->setFocus();
  QTest::keyClicks(bodyBox(), QStringLiteral("user notes"));
  QTest::keyClick(bodyBox(), Qt::Key_Return);
  QTest::keyClicks(bodyBox(), QStringLiteral("more"));
  titleBox()->setText(QStringLiteral("user title"));
  dateBox()->setText(QStringLiteral("user date"));

  addressBox()->setText(QString::fromStdString(second.address("/b.html")));
  clickRead();
  EXPECT_EQ(bodyBox()->toPlainText(),
            text16(u"    记者从粮食部门获悉，今年秋粮收购工作已在主产区全面展开。各地收购网点增加到两千多个，"
                   u"烘干设备也比往年更加充足，农民售粮更加方便。\n\n"
                   u"有关负责人表示，将继续做好市场监测，及时发布价格信息，引导多元主体积极入市收购，"
                   u"切实保护种粮农民利益，确保收购工作平稳有序。"));
  EXPECT_EQ(titleBox()->text(), text16(u"秋粮收购工作全面展开"));
  EXPECT_EQ(dateBox()->text(), text16(u"2022年10月8"));
  expectWholeBodyIn(bodyBox(), text16(kBodyFace));
  // Text typed right after a Read continues in the body's format.
  bodyBox()->moveCursor(QTextCursor::End);
  QTest::keyClicks(bodyBox(), QStringLiteral("z"));
  expectWholeBodyIn(bodyBox(), text16(kBodyFace));
}

TEST_F(WindowTest, TextTypedIntoTheEmptyBodyBoxIsInTheTypingFace) {
  showActive();
  bodyBox()->setFocus();
  QTest::keyClicks(bodyBox(), QStringLiteral("typed "));
  typeText(bodyBox(), text16(u"文字"));
  EXPECT_EQ(bodyBox()->toPlainText(), QStringLiteral("typed ") + text16(u"文字"));
  expectWholeBodyIn(bodyBox(), text16(kTypingFace));
  EXPECT_EQ(bodyBox()->font().family(), text16(kTypingFace));
  EXPECT_EQ(bodyBox()->font().pointSize(), 9);
}

TEST_F(WindowTest, BodyLinesBecomeParagraphsThatWrapAndScrollOnlyVertically) {
  showActive();
  // 第一段 (first paragraph) repeated well past the box's width, an empty line, then a short line.
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += "\xB5\xDA\xD2\xBB\xB6\xCE";
  std::string body = "    " + longLine + "\r\n\r\nend";
  for (int i = 0; i < 40; ++i) body += "\r\nline";
  window_->showBody(GbkText(body));

  QTextDocument* document = bodyBox()->document();
  EXPECT_EQ(document->blockCount(), 43);
  EXPECT_EQ(document->begin().text(), QStringLiteral("    ") + text16(u"第一段").repeated(60));
  EXPECT_EQ(document->begin().next().text(), QString());
  EXPECT_FALSE(bodyBox()->toPlainText().contains(QLatin1Char('\r')));
  expectWholeBodyIn(bodyBox(), text16(kBodyFace));

  QCoreApplication::processEvents();
  EXPECT_GT(document->begin().layout()->lineCount(), 1) << "a long line wraps at the box's width";
  EXPECT_EQ(bodyBox()->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(bodyBox()->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(bodyBox()->verticalScrollBar()->isVisible());

  window_->showBody(GbkText());
  EXPECT_TRUE(bodyBox()->toPlainText().isEmpty());
}

// --- Reads that wait on their server, and Reads that fail ---

// The boxes hold what the extraction gives for page.
void expectBoxesShow(QLineEdit* title, QLineEdit* date, QPlainTextEdit* body, const std::string& page) {
  const ArticleResult extracted = extractArticle(ByteSeq(page));
  EXPECT_EQ(gbkFromBox(title->text()), extracted.title);
  EXPECT_EQ(gbkFromBox(date->text()), extracted.time);
  EXPECT_EQ(gbkFromBox(body->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"))),
            extracted.body);
}

TEST_F(WindowTest, WhileTheFetchWaitsTheWindowAnswersAndStartsNoSecondRead) {
  const std::string page = readFixture("article_a.html");
  LoopbackServer server(page, 5s);
  showActive();
  // A failed Read first: its line is what the next Read clears as it starts.
  addressBox()->clear();
  clickRead();
  ASSERT_NE(noteLabel()->text(), text16(kNote));

  addressBox()->setText(QString::fromStdString(server.address("/a.html")));
  QSignalSpy finished(window_.get(), &MainWindow::readFinished);
  bool ticked = false;
  QElapsedTimer sinceClick;
  sinceClick.start();
  QTest::mouseClick(readButton(), Qt::LeftButton);
  QTimer::singleShot(0, [&] { ticked = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }, 1000));
  EXPECT_LT(sinceClick.elapsed(), 100) << "the event loop stood still after the click";
  EXPECT_TRUE(window_->isReading());
  EXPECT_EQ(noteLabel()->text(), text16(kNote));
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

  // While the server holds its answer back: a second click, and the user typing into the title box.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestLines().size() == 1; }, 2000));
  QTest::mouseClick(readButton(), Qt::LeftButton);
  titleBox()->setFocus();
  QTest::keyClicks(titleBox(), QStringLiteral("typed meanwhile"));
  EXPECT_EQ(titleBox()->text(), QStringLiteral("typed meanwhile"));
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_TRUE(window_->isReading());

  // The page comes, and the Read ends as any Read does.
  ASSERT_TRUE(finished.wait(15000));
  EXPECT_GE(sinceClick.elapsed(), 4000) << "the Read ended before the server answered";
  expectBoxesShow(titleBox(), dateBox(), bodyBox(), page);
  EXPECT_EQ(titleBox()->text(), text16(u"江南古镇迎来旅游旺季"));
  expectWholeBodyIn(bodyBox(), text16(kBodyFace));
  EXPECT_EQ(noteLabel()->text(), text16(kNote));
  EXPECT_FALSE(window_->isReading());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The second click started nothing: no fetch is left to reach the server once the first is done.
  QTest::qWait(300);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(finished.size(), 1);
}

TEST_F(WindowTest, ClosingDuringAReadGivesItUpAndDropsItsPage) {
  LoopbackServer server(readFixture("article_a.html"), 1s);
  showActive();
  titleBox()->setText(QStringLiteral("before"));
  addressBox()->setText(QString::fromStdString(server.address("/a.html")));
  QSignalSpy finished(window_.get(), &MainWindow::readFinished);
  QTest::mouseClick(readButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestLines().size() == 1; }, 2000));
  QTest::keyClick(addressBox(), Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(window_->isReading());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // The fetch runs to its end on its own thread; what it brings is dropped.
  ASSERT_TRUE(QTest::qWaitFor([] { return fetchesRunning() == 0; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_EQ(titleBox()->text(), QStringLiteral("before"));
  EXPECT_TRUE(bodyBox()->toPlainText().isEmpty());

  // A window that goes away in the middle of a Read is no worse: its fetch ends in its own time.
  window_ = std::make_unique<MainWindow>();
  addressBox()->setText(QString::fromStdString(server.address("/a.html")));
  QTest::mouseClick(readButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestLines().size() == 2; }, 2000));
  window_.reset();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([] { return fetchesRunning() == 0; }, 10000));
  QCoreApplication::processEvents();
}

TEST_F(WindowTest, AFetchThatFailsShowsItsLineInTheNotesPlaceAndTheEmptyPagesBoxes) {
  const int port = testing::refusedPort();
  struct Case {
    const char* name;
    std::string address;
    QString line;
  };
  const std::vector<Case> table = {
      {"empty address", "", text16(u"读取失败：没有填写地址")},
      {"refused port", "http://127.0.0.1:" + std::to_string(port) + "/a.html",
       text16(u"读取失败：无法连接到 127.0.0.1:") + QString::number(port)},
      {"no scheme", "news.example.com/a.html", text16(u"读取失败：地址要以 http:// 或 https:// 开头")},
  };
  LoopbackServer good(readFixture("article_b.html"));
  showActive();
  std::vector<QRect> places;
  for (QWidget* child : window_->findChildren<QWidget*>()) places.push_back(child->geometry());
  const QWidgetList windows = QApplication::topLevelWidgets();

  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    titleBox()->setText(QStringLiteral("old title"));
    dateBox()->setText(QStringLiteral("2001-01-01"));
    bodyBox()->setPlainText(QStringLiteral("old body"));
    addressBox()->setText(QString::fromStdString(c.address));
    clickRead();
    EXPECT_EQ(titleBox()->text(), QString());
    EXPECT_EQ(dateBox()->text(), QString());
    EXPECT_EQ(bodyBox()->toPlainText(), QStringLiteral("    "));
    EXPECT_EQ(noteLabel()->text(), c.line);
    // In the note's own place, nothing moved, and no box of its own to dismiss.
    std::vector<QRect> now;
    for (QWidget* child : window_->findChildren<QWidget*>()) now.push_back(child->geometry());
    EXPECT_EQ(now, places);
    EXPECT_EQ(QApplication::topLevelWidgets(), windows);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The next Read that gets its page takes the line away.
    addressBox()->setText(QString::fromStdString(good.address("/b.html")));
    clickRead();
    EXPECT_EQ(noteLabel()->text(), text16(kNote));
    EXPECT_TRUE(noteLabel()->toolTip().isEmpty());
    EXPECT_EQ(titleBox()->text(), text16(u"秋粮收购工作全面展开"));
  }

  addressBox()->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + "/a.html"));
  clickRead();
  const QString picture = QStringLiteral(READER_APP_OUTPUT_DIR "/window_after_refused_read.png");
  EXPECT_TRUE(window_->grab().save(picture, "PNG"));
}

TEST_F(WindowTest, ALineTooLongForTheNotesPlaceLosesItsMiddleAndKeepsItsWholeInTheTooltip) {
  // A long host name that nothing answers on: names under .localhost are the loopback's own.
  const std::string host = "news-and-articles-of-the-day.reader-window-test.localhost";
  const int port = testing::refusedPort();
  showActive();
  addressBox()->setText(QString::fromStdString("http://" + host + ":" + std::to_string(port) + "/a.html"));
  clickRead();
  const QString whole = text16(u"读取失败：无法连接到 ") + QString::fromStdString(host) + QLatin1Char(':') +
                        QString::number(port);
  const QString shown = noteLabel()->text();
  EXPECT_TRUE(noteLabel()->toolTip().startsWith(whole + QLatin1Char('\n')))
      << noteLabel()->toolTip().toStdString();
  EXPECT_GT(noteLabel()->fontMetrics().horizontalAdvance(whole), noteLabel()->width());
  EXPECT_LE(noteLabel()->fontMetrics().horizontalAdvance(shown), noteLabel()->width());
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(text16(u"读取失败："))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QLatin1Char(':') + QString::number(port))) << shown.toStdString();
  EXPECT_EQ(noteLabel()->geometry(), QRect(96, 40, 360, 24));
}

TEST_F(WindowTest, AnAnswerThatArrivedIsShownAsItCameAndAPageCutShortWithItsLine) {
  const std::string page = readFixture("article_a.html");
  showActive();
  {
    // A 404 answer is a page like any other; its own title tells the user.
    testing::LoopbackHttpServer notFound([&](const testing::RecordedRequest&) {
      return testing::completeReply(404, "Content-Type: text/html\r\n", page);
    });
    addressBox()->setText(QString::fromStdString(notFound.address("/gone.html")));
    clickRead();
    expectBoxesShow(titleBox(), dateBox(), bodyBox(), page);
    EXPECT_EQ(noteLabel()->text(), text16(kNote));
  }
  {
    // The connection closes with the page's last thousand bytes still owed: what came is read.
    testing::LoopbackHttpServer cutShort([&](const testing::RecordedRequest&) {
      return testing::Reply{testing::sendBytes(
          "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(page.size() + 1000) + "\r\n\r\n" + page)};
    });
    addressBox()->setText(QString::fromStdString(cutShort.address("/a.html")));
    clickRead();
    expectBoxesShow(titleBox(), dateBox(), bodyBox(), page);
    EXPECT_EQ(titleBox()->text(), text16(u"江南古镇迎来旅游旺季"));
    EXPECT_EQ(noteLabel()->text(), text16(u"页面没有读完：连接中断"));
  }
}

}  // namespace
}  // namespace reader
