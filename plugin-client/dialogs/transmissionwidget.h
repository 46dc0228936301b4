// TransmissionWidget: the always-on-top "Sending to" window of an upload to the phone, with its cancel request
// and its position kept in "plugin-config.conf".
#pragma once

#include "zarn/widget/yvabstractdialog.h"

#include <QFont>

class QPushButton;
class QVBoxLayout;
class WindowPositionMemory;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvWindowCloseButton;
} // namespace Widget
} // namespace Zarn

class TransmissionWidget : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // Not deleted on close: the owner keeps it for every upload and frees it.
    explicit TransmissionWidget(QWidget* parent = nullptr);

    // The title becomes "Sending to " and name, shown as plain text.
    void setPhoneName(const QString& name);
    // Writes "transmission/x" and "transmission/y" at once when "plugin-config.conf" exists.
    void setConfigContext(const QString& x, const QString& y);

    // Set and read by the dock applet.
    Zarn::Widget::YvLabel* m_nameLabel = nullptr;
    Zarn::Widget::YvLabel* m_finishLabel = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    // The daemon's task id of the upload shown; 0 while none runs.
    quint64 m_taskId = 0;

signals:
    void sig_transmissionCancle(qulonglong id);

protected:
    // Only hides the window, reporting no result; the position memory writes the position.
    void closeEvent(QCloseEvent* event) override;

private:
    void initUITitle();
    void initUI();

    Zarn::Widget::YvLabel* m_titleLabel = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QWidget* m_titleBar = nullptr;
    Zarn::Widget::YvLabel* m_iconLabel = nullptr;
    Zarn::Widget::YvWindowCloseButton* m_closeBtn = nullptr;
    QFont m_font;
    WindowPositionMemory* m_position;
};
