// The About box a window gets: on F1 or the context menu, naming the program and its version.
#include "common/ui/about_box.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

TEST(AboutBoxTest, ShowsTheProgramAndTheVersionOnF1AndInTheContextMenu) {
  static int argc = 1;
  static char name[] = "QuorPlotter";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget window;
  kuvo::ui::AddAbout(window);

  ASSERT_EQ(window.actions().size(), 1);
  QAction* about = window.actions().front();
  EXPECT_EQ(about->text(), "About QuorPlotter");
  EXPECT_EQ(about->shortcut(), QKeySequence(QKeySequence::HelpContents));
  EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_EQ(QGuiApplication::desktopFileName(), "QuorPlotter");

  QString shown;
  QTimer::singleShot(0, [&shown]() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  about->trigger();
  EXPECT_EQ(shown, "QuorPlotter " KUVO_VERSION "\nKUVO desktop suite");
}

}  // namespace
