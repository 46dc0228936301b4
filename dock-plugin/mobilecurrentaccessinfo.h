// MobileCurrentAccessInfo: the notice of which phone browses the computer's files and in which folder; it hides
// itself a minute after the last folder and offers to end the connection.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

#include <QFont>

class QTimer;

namespace Zarn {
namespace Widget {
class YvLabel;
} // namespace Widget
} // namespace Zarn

class MobileCurrentAccessInfo : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // name: the phone's name. Not shown yet; the countdown runs from now on.
    explicit MobileCurrentAccessInfo(const QString& name, QWidget* parent = nullptr);

    // Shows path, below the home folder without it, restarts the countdown and shows the notice.
    void setPath(const QString& path);

signals:
    // The user clicked "disconnect".
    void disconnect();

public slots:
    void slot_disconnect();
    // One second of the countdown; the step after it ran out hides a shown notice.
    void slot_timeOut();

private:
    void initUI();
    QLayout* makeTopRow();
    QLayout* makeLinkRow();

    QFont m_titleFont;
    QFont m_smallFont;
    QString m_devName;
    QWidget* m_contentWidget = nullptr;
    Zarn::Widget::YvLabel* m_pathLabel = nullptr;
    QTimer* m_timer = nullptr;
    int m_countdown = 60;
};
