// ScreenPlacement: centring on the primary screen.
#include "screenplacement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

void ScreenPlacement::moveToScreenCentre(QWidget* window)
{
    // By the size it shows with: a window not yet shown has its layout's size only once laid out.
    if (QLayout* layout = window->layout()) {
        layout->activate();
    }
    if (!window->testAttribute(Qt::WA_Resized)) {
        window->adjustSize();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
}
