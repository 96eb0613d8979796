// The About box a window gets: on F1 or the context menu, naming the program and its version,
// with the program's icon, and wide enough that a title bar shows its title whole.
#include "common/ui/about_box.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A picture to stand for an icon file.
void WritePng(const fs::path& path) {
  fs::create_directories(path.parent_path());
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(QColor(200, 85, 27));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

TEST(AboutBoxTest, ShowsTheProgramAndTheVersionOnF1AndInTheContextMenu) {
  QWidget window;
  QPixmap icon(48, 48);
  icon.fill(Qt::darkGreen);
  window.setWindowIcon(QIcon(icon));
  kuvo::ui::AddAbout(window);

  ASSERT_EQ(window.actions().size(), 1);
  QAction* about = window.actions().front();
  EXPECT_EQ(about->text(), "About QuorPlotter");
  EXPECT_EQ(about->shortcut(), QKeySequence(QKeySequence::HelpContents));
  EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_EQ(QGuiApplication::desktopFileName(), "QuorPlotter");

  QString shown, title;
  bool iconShown = false;
  int width = 0;
  QTimer::singleShot(0, [&]() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      title = box->windowTitle();
      iconShown = !box->iconPixmap().isNull();
      width = box->width();
      box->accept();
    }
  });
  about->trigger();
  EXPECT_EQ(shown, "QuorPlotter " KUVO_VERSION "\nKUVO desktop suite");
  EXPECT_EQ(title, "About QuorPlotter");
  EXPECT_TRUE(iconShown);
  // Room for the title in a bold font and beside it for a title bar's icon and three buttons,
  // each about a line and a half high, with their margins (a box of 224 pixels showed
  // "About Q... rCopy_F").
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  EXPECT_GE(width, metrics.horizontalAdvance(title) + 8 * metrics.height());
}

TEST(AboutBoxTest, TheProgramsIconIsFoundBesideItOrInTheInstalledLayout) {
  const fs::path dir = fs::path(::testing::TempDir()) / "about_box_icons";
  fs::remove_all(dir);
  const QString name = "KuvoIconTestProgram";  // no icon theme has it
  EXPECT_TRUE(kuvo::ui::ProgramIcon(name, {dir / "none"}).isNull());

  WritePng(dir / "bin" / "KuvoIconTestProgram.png");  // a build tree
  EXPECT_FALSE(kuvo::ui::ProgramIcon(name, {dir / "none", dir / "bin"}).isNull());

  // An installed layout: share/icons/hicolor/<size>/apps.
  WritePng(dir / "hicolor" / "48x48" / "apps" / "KuvoIconTestProgram.png");
  const QIcon themed = kuvo::ui::ProgramIcon(name, {dir / "hicolor"});
  ASSERT_FALSE(themed.isNull());
  EXPECT_FALSE(themed.pixmap(QSize(32, 32)).isNull());
  fs::remove_all(dir);
}

}  // namespace

// The application is named as a program is, by its executable's name.
int main(int argc, char** argv) {
  // Listing the tests (at build time) and running them need no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qtArgc = 1;
  static char name[] = "QuorPlotter";
  static char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
