// The About action: nothing on the window's face changes; the box opens on F1 or from the
// context menu.
#include "common/ui/about_box.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QWidget>

#include "common/install_layout.h"

namespace kuvo::ui {

QString AboutText() {
  return QStringLiteral("%1 %2\nKUVO desktop suite")
      .arg(QCoreApplication::applicationName(), QString::fromLatin1(kVersion));
}

void AddAbout(QWidget& window) {
  // The desktop entry and the icon are named after the program (QuorMonitor.desktop, ...).
  const QString name = QCoreApplication::applicationName();
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
  QGuiApplication::setDesktopFileName(name);
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(QIcon::fromTheme(name));

  auto* about = new QAction(QStringLiteral("About %1").arg(name), &window);
  about->setShortcut(QKeySequence::HelpContents);
  about->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(about, &QAction::triggered, &window, [&window, name]() {
    QMessageBox::about(&window, QStringLiteral("About %1").arg(name), AboutText());
  });
  window.addAction(about);
  if (window.contextMenuPolicy() == Qt::DefaultContextMenu) {
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
  }
}

}  // namespace kuvo::ui
