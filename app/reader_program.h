// The window program from start to exit: the check for a display, start-up, the window's life and the
// way the process ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace reader {

class MainWindow;

// What tells whether the window has a display to open on, as the window system's start-up chooses one:
// a -platform (or --platform) argument before QT_QPA_PLATFORM, either one before the default, which is X
// (DISPLAY), or Wayland in a Wayland session.
struct DisplaySetting {
  std::string platformArgument;  // the value after -platform or --platform
  std::string platformVariable;  // QT_QPA_PLATFORM
  std::string x11Display;        // DISPLAY
  std::string waylandDisplay;    // WAYLAND_DISPLAY
  std::string sessionType;       // XDG_SESSION_TYPE
};

// The setting of this process: its command line and its environment.
DisplaySetting displaySettingOf(int argc, char** argv);

// Whether the window certainly has nowhere to open: X is the only platform named or left to the default,
// and DISPLAY is not set (nor, for the default, WAYLAND_DISPLAY, nor a Wayland session). A platform named
// that needs no display (offscreen, minimal, ...) or any other case is left to the window system, which
// reports its own failures.
bool lacksDisplay(const DisplaySetting& setting);

// The one line written to standard error, before exit status 1, when lacksDisplay holds.
inline constexpr std::string_view NoDisplayLine =
    "article-reader: no display to open the window on (DISPLAY is not set); article-extract reads pages "
    "without one";

// The whole program: without a display, NoDisplayLine and status 1; otherwise the application object,
// the fatal report box, PunctuationMarks emptied and its release at shut-down, the window centred and
// its loop until the window closes; then status 0. When a fetch of a Read given up at closing is still
// running, the process ends there and then with status 0 instead of returning: that fetch may be waiting
// minutes on its server, and nothing it holds needs releasing. opened, when given, runs once the window
// is shown and before its loop, for a program that drives the window on its own (the tests' child).
int runReaderProgram(int argc, char** argv, const std::function<void(MainWindow&)>& opened = {});

}  // namespace reader
