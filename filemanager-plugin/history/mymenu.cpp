// MyMenu: the background colour is set on every colour group.
#include "mymenu.h"

#include <QPalette>

MyMenu::MyMenu(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::All, QPalette::Window, QColor(192, 253, 123));
    setPalette(colours);
}
