// The reader's one window: an address box, the Read button, the title, date and body boxes, and their
// captions. Pressing Read fetches the typed address, extracts the article and fills the three boxes.
#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

#include "fetch/fetch_page.h"
#include "text/byte_text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;

namespace reader {

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The whole frame, title bar and borders included, wherever the window manager reports a frame.
  static constexpr QSize kOuterSize{513, 422};
  // The least client area that shows every control whole (the right and bottom edges of the
  // rightmost and lowest controls).
  static constexpr QSize kControlsExtent{496, 384};

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Places the frame in the middle of the primary screen and shows the window.
  void showCentred();

  // Replaces everything in the body box with `body`, the whole of it in the body's character format.
  void showBody(const GbkText& body);

  // Whether a Read is under way: its fetch is running on a thread of its own and the window waits for the
  // page, showing the busy cursor.
  bool isReading() const { return pendingRead_ != nullptr; }

 signals:
  // A Read has ended on the window's thread: the boxes hold its result and the note's line says whether
  // the fetch failed. A Read given up when the window closed never ends this way.
  void readFinished();

 public slots:
  // The Read command: address box -> fetch -> extraction -> body, title and date boxes, in that order.
  // The fetch runs on a thread of its own while the window goes on answering; the rest runs on the
  // window's thread once the page is in. A click while a Read is under way is ignored.
  void onReadClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Closing gives up a Read under way: its fetch is left to end on its own and its page is dropped.
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // What a Read's fetching thread shares with the window: which window, if any, still wants the page.
  struct PendingRead;

  // Runs on the fetching thread: fetches address and hands the outcome to the window that asked for it,
  // unless that window has given the Read up by then.
  static void fetchForWindow(const std::shared_ptr<PendingRead>& read, const GbkText& address);
  // The rest of the Read on the window's thread: extraction, the three boxes, the note's line.
  void finishRead(const std::shared_ptr<PendingRead>& read, FetchOutcome outcome);
  // Gives up the Read under way, if any: its page will be dropped when it comes.
  void abandonRead();
  // Shows line in the note's place (the note itself when line is empty), cut in the middle to its width.
  void showNoteLine(const GbkText& line, const QString& detail);

  // Sizes the client area so that the frame around it is kOuterSize, once the frame is known.
  void fitClientToFrame();

  QLabel* addressCaption_;   // 标签1
  QLineEdit* addressBox_;    // 编辑框1
  QPushButton* readButton_;  // 按钮1
  QLabel* noteLabel_;        // 标签4
  QLabel* titleCaption_;     // 标签2
  QLineEdit* titleBox_;      // 编辑框2
  QLabel* dateCaption_;      // 标签3
  QLineEdit* dateBox_;       // 编辑框3
  QPlainTextEdit* bodyBox_;  // 超级编辑框1
  bool watchingFrame_ = false;
  std::shared_ptr<PendingRead> pendingRead_;  // set while a Read is under way
};

// How many fetches started by Reads are still running, those given up when their window closed included.
// The program does not wait for them when it ends.
int fetchesRunning();

}  // namespace reader
