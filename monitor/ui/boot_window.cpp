// The boot window of the live viewers.
#include "monitor/ui/boot_window.h"

#include <QFont>
#include <QScrollBar>
#include <QVBoxLayout>

#include "monitor/ui/form_binding.h"

namespace kuvo::monitor::ui {

BootWindow::BootWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("BootWindow");
  BootMemo = new QPlainTextEdit(this);
  BootMemo->setObjectName("BootMemo");
  BootMemo->setReadOnly(true);
  BootMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setBold(true);
  BootMemo->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(BootMemo);
  resize(560, 595);
}

void BootWindow::Place(int left, int top, int width, int height, int memoHeight) {
  setGeometry(left, top, width, height);
  BootMemo->setMinimumHeight(std::min(memoHeight, height - 8));
}

void BootWindow::Render(const BootForm& boot) {
  if (windowTitle().isEmpty()) setWindowTitle(Text(boot.Caption));
  for (; linesShown_ < boot.Lines.size(); ++linesShown_) {
    BootMemo->appendPlainText(QString::fromLatin1(boot.Lines[linesShown_].data(),
                                                  static_cast<int>(boot.Lines[linesShown_].size())));
  }
  if (boot.ShowRequests != showRequests_) {
    showRequests_ = boot.ShowRequests;
    show();
    raise();
  }
}

}  // namespace kuvo::monitor::ui
