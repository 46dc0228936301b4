// BaseTransferDialog: the fast-transfer send dialog: the searching, device-list and no-device pages, the offers
// made from its rows and the summary of the files to send. One source per concern:
//   basetransferdialog.cpp          construction, pages, search, device rows, offer events, Cancel / Done
//   basetransferdialog_summary.cpp  the file summary and the discovery tip
#pragma once

#include "deviceinfo.h"
#include "interfaceaddresses.h"
#include "sendstatus.h"

#include "zarn/widget/yvabstractdialog.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class CustomIconLabel;
class CustomLabel;
class DBUSControler;
class DeviceInfoWidget;
class QFontMetrics;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class TipWidget;
class VerudaDovuzuzDBUSInterface;
class BackgroundQueue;
class VideoThumbnailJob;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSpinner;
class YvSuggestButton;
} // namespace Widget
} // namespace Zarn

class BaseTransferDialog : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // Page indices of showCurrentWidget.
    enum Page
    {
        SearchingPage = 0,
        DeviceListPage = 1,
        NoDevicePage = 2,
    };

    // interfaces: where the address of the no-device hint comes from.
    explicit BaseTransferDialog(QWidget* parent = nullptr, const InterfaceSource& interfaces = systemInterfaces);
    ~BaseTransferDialog() override;

    void showCurrentWidget(int index);
    // The files to send; new rows and searches take them from here.
    void setFastTransFiles(const QStringList& files);
    // The full list of a new search: running offers are cancelled and the rows replaced.
    void setDevicList(const QList<DeviceInfo>& list);
    // A later search pass: devices not shown yet are added, nothing is removed.
    void updateDevicList(const QList<DeviceInfo>& list);

signals:
    // Emitted last by Cancel / Done: the owner may delete the dialog in answer.
    void sigCancelBtnClicked();

public slots:
    void slotShowTipDialog();
    void slotCloseTipDialog();
    void slotItemClicked(QListWidgetItem* item);
    void slotFastTransRevieveWait(const QString& hostId, qulonglong taskId);
    void slotFastTransRevieveAccept(qulonglong taskId);
    void slotFastTransRevieveRefuse(qulonglong taskId);
    void slotFastTransRevieveProgress(int progress, qulonglong taskId);
    void slotFastTransRevieveSuccess(qulonglong taskId);
    void slotFastTransRevieveFailed(qulonglong taskId);
    void slotFastTransRevieveCancel(qulonglong taskId);

    // Escape counts as Cancel / Done.
    void reject() override;

protected:
    // The dialog is not dragged by its body.
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void initUi(const InterfaceSource& interfaces);
    QLayout* createHeaderRow();
    QLayout* createSummaryColumn();
    QLayout* createButtonRow();
    QWidget* createSearchingWidget();
    QWidget* createDeviceListWidget();
    QWidget* createDeviceNotFoundWidget(const InterfaceSource& interfaces);
    void initListenDBus();
    void initConnections();

    void searchDevList();
    void startTrans(const QString& hostId);
    void cancelTransfer();
    void clearItems();
    void addDeviceItem(const QList<DeviceInfo>& list);
    void updateDeviceItem(const QList<DeviceInfo>& list);
    // A row for info at position, or at the end when position is past the last row.
    void insertDeviceRow(int position, const DeviceInfo& info);
    DeviceInfoWidget* rowAt(int index) const;
    // The row that carries taskId, unless the user stopped that offer; nullptr when there is none.
    DeviceInfoWidget* rowOfTask(qulonglong taskId) const;
    // Logs the event and renews the button; an event that ends the offer first forgets its task.
    void noteOfferEvent(qulonglong taskId, const char* logLine, bool offerEnded);
    void setRowStatus(qulonglong taskId, SendStatus status);
    void removeTaskId(qulonglong taskId);
    void setCancelBtnText();

    // File summary
    void showSummaryText(const QString& firstName, const std::function<QString(const QString&)>& text);
    // Sets the summary's icon at slot (0 front, 1 back) once the picture is read on a worker, unless the summary has
    // been replaced meanwhile.
    void requestPictureIcon(int slot, const QString& path);
    // Sets the summary's icon at slot (0 front, 1 back) once the video's thumbnail is there, unless the summary has
    // been replaced meanwhile. One tool run per video serves every summary that waits for it.
    void requestVideoIcon(int slot, const QString& path);
    void setSummaryIcon(int slot, const QIcon& icon);
    void placeTip();

    std::unique_ptr<DBUSControler> m_dbusControler;
    std::unique_ptr<VerudaDovuzuzDBUSInterface> m_dbusInterface;
    std::unique_ptr<TipWidget> m_tipWidget;
    QStackedWidget* m_stackedWidget = nullptr;
    QListWidget* m_listWidget = nullptr;
    Zarn::Widget::YvSpinner* m_spinner = nullptr;
    CustomLabel* m_tipLabel = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_refreshBtn = nullptr;
    // Task ids of the offers still running, in the order they became known, each once.
    QList<qulonglong> m_taskIdList;

    // File summary (basetransferdialog_summary.cpp)
    QStringList m_files;
    CustomIconLabel* m_iconLabel = nullptr;
    Zarn::Widget::YvLabel* m_nameLabel = nullptr;
    QFont m_nameFont;
    QIcon m_summaryIcons[2];
    // Reads the pictures of the summaries, one after another.
    BackgroundQueue* m_summaryPictures;
    // Counts the summaries, so that a late picture or video thumbnail finds out whether its summary is still shown.
    quint64 m_summaryNumber = 0;
    // Running thumbnail runs by absolute video path.
    QHash<QString, VideoThumbnailJob*> m_videoJobs;
};
