// The display the window tests run on: the one the environment names (QT_QPA_PLATFORM=xcb with
// DISPLAY for an X server, with or without a window manager), else the offscreen platform, so
// that the tests need no display at all.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QtGlobal>
#include <string>
#include <vector>

namespace kuvo::testing {

inline void ChooseTestDisplay() {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The names of the controls Tab goes to in an active window, from the first one on, once round.
inline std::vector<std::string> TabOrder(QWidget* window, QWidget* first) {
  window->show();
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window)) return {"(the window did not become active)"};
  first->setFocus(Qt::TabFocusReason);
  std::vector<std::string> order;
  for (int i = 0; i < 100 && QApplication::focusWidget(); ++i) {
    const std::string name = QApplication::focusWidget()->objectName().toStdString();
    if (!order.empty() && name == order.front()) break;
    order.push_back(name);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  return order;
}

}  // namespace kuvo::testing
