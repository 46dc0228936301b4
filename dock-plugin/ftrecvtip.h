// FTRecvTip: the tip that asks whether to accept files another computer offers by fast transfer. It finishes with
// 0 (declined), 1 (save to the desktop) or 2 (save to the DeZadiv folder).
#pragma once

#include "zarn/widget/yvabstractdialog.h"

class CustomIconLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSuggestButton;
} // namespace Widget
} // namespace Zarn

class FTRecvTip : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    enum Result
    {
        Declined = 0,
        SaveToDesktop = 1,
        SaveToDefaultFolder = 2,
    };

    // Builds the whole tip, not shown; parent only asks for the form without title bar: the tip has no parent.
    FTRecvTip(qulonglong taskId, const QString& devName, int cnt, const QString& base64Top, const QString& base64Bottom,
              int fileType, QObject* parent);

    const qulonglong m_taskId;
    const QString m_devName;
    const int m_count;
    const QString m_base64Top;
    const QString m_base64Bottom;
    const int m_fileType;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void initTitle();
    void initContent();
    void initButtons();
    void initSignalSlot();
    void popSaveMenu();
    QPoint saveMenuPlace() const;
    bool coversOtherWindow(const QRect& area) const;
    void unwatchSaveMenu();
    void setArrow(const QString& path);

    QFont m_textFont;
    QWidget* m_titleWidget = nullptr;
    Zarn::Widget::YvLabel* m_titleLabel = nullptr;
    Zarn::Widget::YvLabel* m_titleIcon = nullptr;
    CustomIconLabel* m_iconLabel = nullptr;
    Zarn::Widget::YvLabel* m_noteLabel = nullptr;
    Zarn::Widget::YvLabel* m_summaryLabel = nullptr;
    QPushButton* m_refuseBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_acceptBtn = nullptr;
    QMenu* m_saveMenu = nullptr;
    QTimer* m_menuTimer = nullptr;
    Zarn::Widget::YvLabel* m_arrowLabel = nullptr;
};
