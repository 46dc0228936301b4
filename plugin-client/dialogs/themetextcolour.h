// Text colour of the client's dialogs and pop-ups, which follows the toolkit's theme.
#pragma once

#include <QColor>

class QWidget;

// #C0C6D4 on the dark theme, #001A2E on any other.
QColor themeTextColour();
// Sets widget's window-text colour in every colour group now, and again on every theme change.
void followThemeTextColour(QWidget* widget);
