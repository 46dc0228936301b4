// ScreenPlacement: centring on the primary screen.
#include "screenplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Centres a window in the primary screen's available area; without a primary screen the window
// stays where it is.
void ScreenPlacement::moveToScreenCentre(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
}
