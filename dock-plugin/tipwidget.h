// TipWidget: the pop-up note beside the send dialog that points the user to the discovery settings.
#pragma once

#include <QWidget>

class TipWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TipWidget(QWidget* parent = nullptr);
};
