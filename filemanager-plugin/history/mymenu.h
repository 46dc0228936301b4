// MyMenu: a plain widget with a light green background.
#pragma once

#include <QWidget>

class MyMenu : public QWidget
{
    Q_OBJECT

public:
    explicit MyMenu(QWidget* parent = nullptr);
};
