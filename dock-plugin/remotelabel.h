// RemoteLabel: the "Remote" badge of a device reached through the remote tunnel.
#pragma once

#include "zarn/widget/yvlabel.h"

class RemoteLabel : public Zarn::Widget::YvLabel
{
    Q_OBJECT

public:
    explicit RemoteLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
