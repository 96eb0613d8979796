// Waiting runs a short nested event loop, so clicks, repaints and device notices are handled
// while a copy or the format goes on, without spinning the processor.
#include "copier/ui/qt_copier_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace kuvo::copier {

std::string QtCopierHost::WorkingDirectory() {
  return QDir::currentPath().toStdString();
}

void QtCopierHost::WaitSlice(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void QtCopierHost::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, window_ ? window_->windowTitle() : QString(),
                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok, window_);
  box.exec();
}

bool QtCopierHost::Confirm(const std::string& text) {
  QMessageBox box(QMessageBox::Question, window_ ? window_->windowTitle() : QString(),
                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Yes | QMessageBox::No,
                  window_);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtCopierHost::EndProgram(int status) {
  ended_ = true;
  status_ = status;
  QCoreApplication::exit(status);
}

void QtCopierHost::EndAfterFailure(int status) {
  ended_ = true;
  status_ = status;
}

void QtCopierHost::StateChanged() {
  if (render_) render_();
}

void QtCopierHost::Log(const std::string& text) {
  std::fprintf(stderr, "QuorCopy_F: %s\n", text.c_str());
}

}  // namespace kuvo::copier
