#include "app/reader_program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/fatal_report_box.h"
#include "app/main_window.h"
#include "extract/article.h"
#include "text/page_memory.h"

namespace reader {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

DisplaySetting displaySettingOf(int argc, char** argv) {
  DisplaySetting setting;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-platform" || argument == "--platform") setting.platformArgument = argv[i + 1];
  }
  setting.platformVariable = environment("QT_QPA_PLATFORM");
  setting.x11Display = environment("DISPLAY");
  setting.waylandDisplay = environment("WAYLAND_DISPLAY");
  setting.sessionType = environment("XDG_SESSION_TYPE");
  return setting;
}

bool lacksDisplay(const DisplaySetting& setting) {
  const std::string_view named =
      !setting.platformArgument.empty() ? setting.platformArgument : setting.platformVariable;
  if (named.empty()) {
    return setting.x11Display.empty() && setting.waylandDisplay.empty() && setting.sessionType != "wayland";
  }
  // A list such as "wayland;xcb" is tried in its order; each entry is a name with options after ':'.
  std::string_view rest = named;
  for (;;) {
    const std::size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    const std::string_view name = entry.substr(0, entry.find(':'));
    if (!name.empty() && !(name == "xcb" && setting.x11Display.empty())) return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

int runReaderProgram(int argc, char** argv, const std::function<void(MainWindow&)>& opened) {
  // Checked before the application object exists: without a display it ends the process with an abort
  // and a hint meant for someone installing it, not for someone running it.
  if (lacksDisplay(displaySettingOf(argc, argv))) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(NoDisplayLine.size()), NoDisplayLine.data());
    return 1;
  }
  {
    QApplication application(argc, argv);
    // The title bar shows no text. With an empty title Qt would put the program's name there instead;
    // an empty (but set) display name is what keeps the caption blank.
    QGuiApplication::setApplicationDisplayName(QStringLiteral(""));
    installFatalReportBox();
    keepPageSizedBuffers();

    clearPunctuationMarks();
    // Runs when the application object goes away, after the window has closed and the loop has ended.
    qAddPostRoutine(&releasePunctuationMarks);

    MainWindow window;
    window.showCentred();
    if (opened) opened(window);
    application.exec();
  }
  if (fetchesRunning() > 0) {
    // A Read given up at closing may still be waiting on a silent server, for minutes; its thread is in
    // the HTTP client, whose libraries tear their state down at a normal exit. End without either.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace reader
