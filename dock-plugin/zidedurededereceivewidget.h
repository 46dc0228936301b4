// ZidedurEdedeReceiveWidget: the window of one accepted fast-transfer offer: its progress while the items arrive, and
// a red result view when the sender cancelled or the transfer failed.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

#include <functional>

class QBoxLayout;

namespace Zarn {
namespace Widget {
class YvProgressBar;
} // namespace Widget
} // namespace Zarn

enum class ZidedurEdedeReceiveWidgetType : int
{
    None = 0,
    Receiving = 1,
    Received = 2,
    Canceled = 3,
    Failed = 4,
};

class ZidedurEdedeReceiveWidget : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // No view and hidden; parent is not used: the window has none.
    ZidedurEdedeReceiveWidget(const QString& taskId, const QString& devName, int cnt, const QString& base64Top,
                              const QString& base64Bottom, int fileType, QWidget* parent = nullptr);
    ~ZidedurEdedeReceiveWidget() override;

    // Builds and shows the view of type (none for Received); the same type again changes nothing.
    void setWidgetType(ZidedurEdedeReceiveWidgetType type);
    ZidedurEdedeReceiveWidgetType widgetType() const { return m_type; }
    // Percent; only the receiving view has a bar.
    void setProgressValue(int val);

signals:
    void sigCancelAcceptZidedurEdedeFile(const QString& taskId);
    void sigClose(const QString& taskId);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Escape neither hides a receiving window, which keeps its place while the transfer runs, nor sends anything;
    // in a result view it is "OK".
    void keyPressEvent(QKeyEvent* event) override;

private:
    void initUI(ZidedurEdedeReceiveWidgetType type);
    void initReceivingWidget();
    void initTransmissionWidget();
    QBoxLayout* titleRow(int titleWidth);
    QWidget* thumbnails(const char* rearFailure);
    QWidget* wrappedText(const QString& name, const std::function<QString(const QString&)>& text, int width,
                         const QPalette& palette);
    void confirmResult();

    const QString m_taskId;
    const QString m_devName;
    const int m_count;
    const QString m_base64Top;
    const QString m_base64Bottom;
    const int m_fileType;
    QWidget* m_contentWidget = nullptr;
    ZidedurEdedeReceiveWidgetType m_type = ZidedurEdedeReceiveWidgetType::None;
    Zarn::Widget::YvProgressBar* m_progressBar = nullptr;
};
