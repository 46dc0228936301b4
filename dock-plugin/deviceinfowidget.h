// DeviceInfoWidget: one device of the send dialog's list: icon and progress ring, name, "Remote" badge and, once
// files were offered to it, the state of the offer with its stop or resend button.
#pragma once

#include "deviceinfo.h"
#include "sendstatus.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class RingProgressBar;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvToolButton;
} // namespace Widget
} // namespace Zarn

class DeviceInfoWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowWidth = 265;

    explicit DeviceInfoWidget(const DeviceInfo& info, QWidget* parent = nullptr);

    // The files that a resend offers.
    void setTransFiles(const QStringList& files);
    void setHasClicked(bool clicked);
    bool getHasClicked() const { return m_hasClicked; }
    // The daemon named the task of this row's oldest unnamed offer; one that the user stopped meanwhile is
    // cancelled now.
    void setTaskId(qulonglong taskId);
    qulonglong getTaskId() const { return m_taskId; }
    QString getDevHostId() const { return m_devInfo.devHostId; }
    QString getDevHostName() const { return m_devInfo.devHostName; }

    // An offer of files to this device has gone to the daemon: Waiting, ring empty, until "181007" names it.
    void beginOffer();
    void setCurrentStatus(SendStatus status);
    SendStatus getCurrentStatus() const { return m_status; }
    void setProgress(int progress);
    // The user stopped the offer of taskId: its later events leave the row as it is.
    bool hasStopped(qulonglong taskId) const { return m_stoppedTasks.contains(taskId); }

    RingProgressBar* ringProgressBar() const { return m_ringProgressBar; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void slotToolBtnClicked();

private:
    QWidget* createInitialWidget();
    QWidget* createSendStatusWidget();
    QHBoxLayout* createNameRow(QWidget* page, bool badgeAtBottom, QLabel** nameLabel);
    void resend();
    void stop();
    void cancelTask(qulonglong taskId);

    DeviceInfo m_devInfo;
    qulonglong m_taskId = 0;
    bool m_hasClicked = false;
    QStringList m_transFiles;
    SendStatus m_status = Waiting;
    // Offers sent whose task id the daemon has not named yet, oldest first: true for one the user stopped.
    QList<bool> m_unnamedOffers;
    QSet<qulonglong> m_stoppedTasks;

    RingProgressBar* m_ringProgressBar = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    Zarn::Widget::YvLabel* m_statusLabel = nullptr;
    Zarn::Widget::YvToolButton* m_toolBtn = nullptr;
};
