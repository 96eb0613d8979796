// The About box every window of the suite offers (F1, or the window's context menu): the
// program's name and the suite's version. Also names the program's desktop entry and icon.
#pragma once

#include <QString>

class QWidget;

namespace kuvo::ui {

// The box's text for the running program.
QString AboutText();
// Gives window the About action; call once, after the window is made.
void AddAbout(QWidget& window);

}  // namespace kuvo::ui
