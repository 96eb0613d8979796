// The About box every window of the suite offers (F1, or the window's context menu): the
// program's name and the suite's version. Also names the program's desktop entry and icon.
#pragma once

#include <QIcon>
#include <QString>
#include <filesystem>
#include <vector>

class QMessageBox;
class QWidget;

namespace kuvo::ui {

// The box's text for the running program.
QString AboutText();
// The program's icon: the desktop's icon theme's, else the one shipped with the program (beside
// it in a build tree, under share/icons of the installed layout, found relative to the program
// so that an unpacked package has it too), else none.
QIcon ProgramIcon(const QString& name);
// The same, looked for in the theme and then in the given folders (as icons of the theme's
// layout, <size>/apps/<name>.png, or as <name>.png).
QIcon ProgramIcon(const QString& name, const std::vector<std::filesystem::path>& folders);
// The About box of window, not yet shown: the program's icon, and wide enough for a title bar
// to show its title whole beside the window manager's buttons.
QMessageBox* MakeAboutBox(QWidget& window);
// Gives window the About action; call once, after the window is made.
void AddAbout(QWidget& window);

}  // namespace kuvo::ui
