// The window program driven from inside, for the tests that need it to end on its own: the program's
// whole life as article-reader lives it, with a Read of the address given on the command line started as
// soon as the window shows and the window closed CLOSE_AFTER_MS later. Just before closing it prints
// "closing NANOSECONDS READING" (the monotonic clock, shared by every process on the machine, and 1 when
// a Read was under way), so that the test can see how long the process took to end after it.
#include <time.h>

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
#include "app/reader_program.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS CLOSE_AFTER_MS\n", argv[0]);
    return 2;
  }
  const QString address = QString::fromLocal8Bit(argv[1]);
  const int closeAfterMs = std::atoi(argv[2]);
  int programArgc = 1;
  return reader::runReaderProgram(programArgc, argv, [&](reader::MainWindow& window) {
    auto* addressBox = window.findChild<QLineEdit*>(QString::fromUtf16(u"编辑框1"));
    auto* readButton = window.findChild<QPushButton*>(QString::fromUtf16(u"按钮1"));
    if (addressBox == nullptr || readButton == nullptr) std::abort();
    addressBox->setText(address);
    readButton->click();
    QTimer::singleShot(closeAfterMs, &window, [&window] {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("closing %lld %d\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                  window.isReading() ? 1 : 0);
      std::fflush(stdout);
      window.close();
    });
  });
}
