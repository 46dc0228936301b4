// LoadingWidget: the spinner that the phone view shows until the daemon has reported its state.
#pragma once

#include <QWidget>

class LoadingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingWidget(QWidget* parent = nullptr);
};
