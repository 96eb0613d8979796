// The About action: nothing on the window's face changes; the box opens on F1 or from the
// context menu.
#include "common/ui/about_box.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>

#include "common/install_layout.h"

namespace kuvo::ui {

namespace {

// The sizes the build draws the icon in (dist/CMakeLists.txt).
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

QString AboutText() {
  return QStringLiteral("%1 %2\nKUVO desktop suite")
      .arg(QCoreApplication::applicationName(), QString::fromLatin1(kVersion));
}

QIcon ProgramIcon(const QString& name, const std::vector<std::filesystem::path>& folders) {
  QIcon icon = QIcon::fromTheme(name);
  if (!icon.isNull()) return icon;
  const std::string file = name.toStdString() + ".png";
  std::error_code code;
  for (const std::filesystem::path& folder : folders) {
    for (int size : kIconSizes) {
      const std::string dir = std::to_string(size) + "x" + std::to_string(size);
      const std::filesystem::path themed = folder / dir / "apps" / file;
      if (std::filesystem::exists(themed, code)) icon.addFile(QString::fromStdString(themed));
    }
    if (std::filesystem::exists(folder / file, code)) {
      icon.addFile(QString::fromStdString(folder / file));
    }
    if (!icon.isNull()) break;
  }
  return icon;
}

QIcon ProgramIcon(const QString& name) {
  // <prefix>/share/kuvo is the data folder; the icons lie in <prefix>/share/icons/hicolor.
  return ProgramIcon(name, {ProgramDir(), InstalledDataDir() / ".." / "icons" / "hicolor"});
}

QMessageBox* MakeAboutBox(QWidget& window) {
  const QString title = QStringLiteral("About %1").arg(QCoreApplication::applicationName());
  auto* box = new QMessageBox(QMessageBox::NoIcon, title, AboutText(), QMessageBox::Ok, &window);
  const QIcon icon = window.windowIcon();
  if (!icon.isNull()) box->setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
  // The box is otherwise only as wide as its text, and a window manager shortens a title that
  // does not fit beside its buttons ("About Q...rMonitor"). Room for the title in a bold title
  // font somewhat larger than the box's, and for an icon and three buttons of a title bar.
  QFont titleFont = box->font();
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  const int width = metrics.horizontalAdvance(title) * 5 / 4 + 6 * metrics.height();
  // The box sizes itself to its layout whenever it is shown, so the text's label asks for the
  // room (the icon beside it takes its share).
  if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    text->setMinimumWidth(std::max(0, width - box->iconPixmap().width()));
  }
  return box;
}

void AddAbout(QWidget& window) {
  // The desktop entry and the icon are named after the program (QuorMonitor.desktop, ...).
  const QString name = QCoreApplication::applicationName();
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
  QGuiApplication::setDesktopFileName(name);
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon(name));

  auto* about = new QAction(QStringLiteral("About %1").arg(name), &window);
  about->setShortcut(QKeySequence::HelpContents);
  about->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(about, &QAction::triggered, &window, [&window]() {
    QMessageBox* box = MakeAboutBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
  });
  window.addAction(about);
  if (window.contextMenuPolicy() == Qt::DefaultContextMenu) {
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
  }
}

}  // namespace kuvo::ui
