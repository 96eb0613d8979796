// The boot window of the live viewers.
#include "monitor/ui/boot_window.h"

#include <QFont>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "monitor/ui/form_binding.h"

namespace kuvo::monitor::ui {

BootWindow::BootWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("BootWindow");
  BootMemo = new QPlainTextEdit(this);
  BootMemo->setObjectName("BootMemo");
  BootMemo->setReadOnly(true);
  BootMemo->setMaximumBlockCount(static_cast<int>(kBootMemoLines));
  BootMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setBold(true);
  BootMemo->setFont(font);
  // Opened at the newest lines, it stays there when the window manager sizes the window anew
  // (a frame, a smaller screen), until the user scrolls back.
  QScrollBar* bar = BootMemo->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (atEnd_) bar->setValue(maximum);
  });
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { atEnd_ = value == bar->maximum(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(BootMemo);
  resize(560, 595);
  onScreen_ = new kuvo::ui::KeepOnScreen(this);
}

void BootWindow::Place(int left, int top, int width, int height, int memoHeight) {
  onScreen_->Place({left, top, width, height});
  BootMemo->setMinimumHeight(std::min(memoHeight - (height - this->height()), this->height() - 8));
}

void BootWindow::Render(const BootForm& boot) {
  if (windowTitle().isEmpty()) setWindowTitle(Text(boot.Caption));
  // linesShown_ counts every line ever added; those the model no longer holds are skipped.
  linesShown_ = std::max(linesShown_, boot.LinesDropped);
  for (; linesShown_ < boot.LinesDropped + boot.Lines.size(); ++linesShown_) {
    const std::string& line = boot.Lines[linesShown_ - boot.LinesDropped];
    BootMemo->appendPlainText(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
  }
  if (boot.ShowRequests != showRequests_) {
    showRequests_ = boot.ShowRequests;
    show();
    raise();
    // Opened, it shows the newest lines, which are what a boot message or a look at the
    // recorder's header is about; lines added while it is open follow as they come.
    BootMemo->moveCursor(QTextCursor::End);
    BootMemo->ensureCursorVisible();
    atEnd_ = true;
    BootMemo->verticalScrollBar()->setValue(BootMemo->verticalScrollBar()->maximum());
  }
}

}  // namespace kuvo::monitor::ui
