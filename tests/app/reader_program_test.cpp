// The window program as a process: how it ends when the window closes in the middle of a Read, and what
// it does without a display.
#include "app/reader_program.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace reader {
namespace {

using namespace std::chrono_literals;

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

TEST(ReaderProgram, ClosingTheWindowDuringAReadEndsTheProcessWithinASecond) {
  // The server keeps its answer back for five seconds; the window closes 300 ms after Read.
  testing::LoopbackServer server("<html><title>late</title></html>", 5s);
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  const long long started = monotonicNanoseconds();
  child.start(QStringLiteral(READER_WINDOW_PROGRAM_CHILD),
              {QString::fromStdString(server.address("/late.html")), QStringLiteral("300")});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(child.waitForFinished(20000)) << "the program did not end";
  const long long ended = monotonicNanoseconds();

  const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
  const QStringList words = out.trimmed().split(QLatin1Char(' '));
  ASSERT_EQ(words.size(), 3) << out.toStdString() << child.readAllStandardError().toStdString();
  ASSERT_EQ(words[0], QStringLiteral("closing"));
  EXPECT_EQ(words[2], QStringLiteral("1")) << "the window closed with no Read under way";
  EXPECT_EQ(server.requestLines().size(), 1u);
  const double afterClosing = static_cast<double>(ended - words[1].toLongLong()) / 1e9;
  std::printf("the process ended %.3f s after the window closed (%.3f s after it started)\n", afterClosing,
              static_cast<double>(ended - started) / 1e9);
  EXPECT_LT(afterClosing, 1.0);
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

TEST(ReaderProgram, WithoutADisplayItSaysSoInOneLineAndEndsWithStatusOne) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    environment.remove(QString::fromLatin1(name));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(READER_WINDOW_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_EQ(program.readAllStandardError().toStdString(), std::string(NoDisplayLine) + "\n");
  EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}

TEST(ReaderProgram, LacksADisplayOnlyWhereTheWindowSystemCouldFindNone) {
  struct Case {
    DisplaySetting setting;  // argument, QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE
    bool lacks;
  };
  const std::vector<Case> table = {
      {{"", "", "", "", ""}, true},
      {{"", "", "", "", "tty"}, true},
      {{"", "", ":0", "", ""}, false},
      {{"", "", "", "wayland-0", ""}, false},
      {{"", "", "", "", "wayland"}, false},
      // A platform named: only X needs DISPLAY; the others are left to the window system.
      {{"", "offscreen", "", "", ""}, false},
      {{"", "minimal", "", "", ""}, false},
      {{"", "xcb", "", "", ""}, true},
      {{"", "xcb", "", "wayland-0", "wayland"}, true},
      {{"", "xcb", ":1", "", ""}, false},
      {{"", "xcb:some-option", "", "", ""}, true},
      {{"", "wayland", "", "", ""}, false},
      {{"", "xcb;offscreen", "", "", ""}, false},
      {{"", "wayland;xcb", "", "", ""}, false},
      // The command line's choice before the environment's.
      {{"offscreen", "xcb", "", "", ""}, false},
      {{"xcb", "offscreen", "", "", ""}, true},
  };
  for (const Case& c : table) {
    const DisplaySetting& s = c.setting;
    EXPECT_EQ(lacksDisplay(s), c.lacks)
        << "argument '" << s.platformArgument << "', QT_QPA_PLATFORM '" << s.platformVariable
        << "', DISPLAY '" << s.x11Display << "', WAYLAND_DISPLAY '" << s.waylandDisplay
        << "', XDG_SESSION_TYPE '" << s.sessionType << "'";
  }

  char program[] = "article-reader", single[] = "-platform", twice[] = "--platform", name[] = "offscreen";
  char* oneDash[] = {program, single, name, nullptr};
  char* twoDashes[] = {program, twice, name, nullptr};
  char* dangling[] = {program, single, nullptr};
  EXPECT_EQ(displaySettingOf(3, oneDash).platformArgument, "offscreen");
  EXPECT_EQ(displaySettingOf(3, twoDashes).platformArgument, "offscreen");
  EXPECT_EQ(displaySettingOf(2, dangling).platformArgument, "");
}

}  // namespace
}  // namespace reader
