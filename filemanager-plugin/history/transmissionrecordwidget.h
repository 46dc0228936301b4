// TransmissionRecordWidget: the chat-like history of transfers between this computer and the phone, beside the phone
// view's pages: a header with the more menu, one bubble per record under time rows, and the input pane below.
#pragma once

#include "history/operatetransmissionrecorddbthread.h"
#include "history/qnchatmessage.h"
#include "transmissiondatainfo.h"

#include <QList>
#include <QMetaObject>
#include <QMultiHash>
#include <QUrl>
#include <QVector>
#include <QWidget>

#include <optional>

class BubbleList;
class CustomTextEdit;
class HistoryRecordIds;
class PageUploads;
class QDBusPendingCallWatcher;
class QListWidget;
class QListWidgetItem;
class VerudaDovuzuzDBUSInterface;

namespace Zarn {
namespace Widget {
class YvSuggestButton;
class YvToolButton;
} // namespace Widget
} // namespace Zarn

class TransmissionRecordWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TransmissionRecordWidget(QWidget* parent = nullptr);
    ~TransmissionRecordWidget() override;

    // Removes every row and bubble, forgets the stored rows and arms the loading of older rows at the top; what a read
    // under way brings is dropped.
    void clearListWidget();
    // Reads the current phone account's newest stored records off the GUI thread and shows them; nothing while such a
    // read is under way.
    void readStoredRecords();
    QString getTextEdit() const;
    void setTextEdit(const QString& text);
    int listCount() const;

    // A live record of a transfer from this computer: "WAIT" adds a row at the bottom, "SENDING" marks the rows of
    // its task as sending; other states are ignored.
    void handleComputerSendToPhone(const TransmissionDataInfo& info);
    // A stored record sent by this computer, or by the phone: appended while the newest rows are shown, else
    // inserted above the rows shown.
    void handleComputerSendToPhoneFromDB(const TransmissionDataInfo& info);
    void handlePhoneSendToComputerFromDB(const TransmissionDataInfo& info);

    // One record row, appended at the bottom or inserted at the top, after a time row when one is needed.
    void addTextToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type, bool append);
    void addPictureToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type, bool append);
    void addVideoToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type, bool append);
    // Type "FILE" makes a file row, any other a batch row.
    void addFilesToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type, bool append);

    // The 9-row chunks of the stored rows shown so far.
    int loadPage() const { return m_loadPage; }
    // Whether the row at row is a record sent by this computer.
    bool isSentByComputer(int row) const;

signals:
    // The newest stored records that readStoredRecords read are in the list (also when there were none).
    void sig_storedRowsShown();
    // A load at the top ended: the older rows it read, if any, are in the list.
    void sig_olderRowsShown();

public slots:
    void slot_handleShareTextOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handlePhonePictureOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handlePhoneFilesOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handlePhoneVideoOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handleSendtoPhonrProgress(const QString& name, qulonglong id, int value);
    void slot_handleSendShareTextToPhoneSuccess(qulonglong taskId);
    void slot_handleSendShareTextToPhoneFail(qulonglong taskId);
    void slot_handleSendShareFileToPhoneSuccess(qulonglong taskId);
    void slot_handleSendShareFileToPhoneFail(qulonglong taskId);
    // A record was deleted somewhere: the row that stands for it goes; task id 0: every record of the account was.
    void slot_handleTransmissionDetele(qulonglong taskId);
    // The delete action of a bubble: that bubble's row goes, and the record it stands for once that is known.
    void slot_handleDeleteItem(qulonglong taskId);
    void slot_recentFilesAction();
    void slot_clearRecordsAction();
    // Loads the next older chunk of stored rows when the list is scrolled to its top.
    void slotMsgListWidgetScrollBarValChanged(int v);

    // Sends the input box's text and empties the box; an empty box sends nothing.
    void on_pushButton_clicked();
    // Keeps the input box at its limit by removing the excess just before the cursor.
    void on_textEdit_textChanged();
    // Sends the local files among urls, every file below a folder; other URLs are left out.
    void slotHandleTextEditFile(const QList<QUrl>& urls);
    // Sends the files chosen in a file dialog.
    void slot_selectFileToolBtn();
    // Asks the desktop's screenshot service for a picture in the screenshot cache folder; it arrives by Done.
    void slot_screenshotToolBtn();
    // The screenshot service's Done: sent when a request of this panel waits and path lies in the screenshot folder.
    void slot_dbusReturn(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* initHeader();
    QWidget* initBody();
    QWidget* initInput(QWidget* parent);
    // Base colour transparent, so that the panel's colour shows through.
    static void clearBase(QWidget* widget);
    QLayout* initToolRow();
    QLayout* initSendRow();
    void initTransmissionCachePath();

    void transmissionShareTextToPhone(const QString& text);
    // Whether the request could be made: the bus is usable.
    bool transmissionUploadFileToPhone(const QString& path);
    void screenshotRequestFinished(QDBusPendingCallWatcher* watcher);
    void showMoreMenu();
    // "Clear history" confirmed: the records of the current phone account and every row go.
    void clearRecords();

    QNChatMessage* addRecordToListWidget(const TransmissionDataInfo& data, QNChatMessage::Msg_Type kind,
                                         QNChatMessage::User_Type type, bool append);
    // By Type; a Type of no record kind makes no row (nullptr).
    QNChatMessage* addByType(const TransmissionDataInfo& info, QNChatMessage::User_Type type, bool append);
    // size: the record's Size (that of the whole text when info is only its first part).
    void addReceived(const QString& info, const QString& type, qulonglong taskId, quint64 size = 0);
    // The record's Info, and below it a line that says so where the record keeps only the first part of a text.
    QString shownText(const TransmissionDataInfo& data, QNChatMessage::Msg_Type kind) const;
    void dealMessageTime(const QString& time);
    void dealMessageTimeTop(const QString& time);
    void dealMessage(QNChatMessage* bubble, QListWidgetItem* item, const QString& text, const QString& time,
                     QNChatMessage::User_Type type);
    void insertTimeRow(const QString& time, QListWidgetItem* item);
    QListWidgetItem* newBottomRow();
    // The next row at the top: a reserved one while there is any.
    QListWidgetItem* newTopRow();
    // Reserves at the top, in one insertion, the rows that records will make there (time rows included).
    void reserveTopRows(const QList<TransmissionDataInfo>& records);
    // After the row's picture came at another size than its stand-in.
    void resizeRowOf(QNChatMessage* bubble);
    int bubbleWidth() const;
    QNChatMessage* bubbleAt(int row) const;
    // The rows that this computer's task made.
    QList<QNChatMessage*> sentRowsOf(qulonglong taskId) const;
    // Sets Files_Type on every row of this computer's task.
    void setSentFilesType(qulonglong taskId, QNChatMessage::Files_Type type);
    void updateListWidget(qulonglong taskId);
    // Removes the row that stands for the record taskId and tells the daemon; false when no row does.
    bool deleteTransmissionItem(qulonglong taskId);
    void deleteRowOf(const QNChatMessage* bubble);
    // The first record row that stands for the record taskId, or nullptr.
    const QNChatMessage* rowStandingFor(quint64 taskId) const;
    // The row to remove when another panel deleted the record taskId, or nullptr.
    const QNChatMessage* rowOfDeletedRecord(quint64 taskId) const;
    // The record row and the time row above it when that heads it.
    void removeRecordRow(int row);
    void removeRow(int row);
    // -1 for nullptr and for a bubble that is no row.
    int rowOf(const QNChatMessage* bubble) const;
    // m_rowsOfTask follows each record row's m_taskId.
    void indexRow(QNChatMessage* bubble);
    void unindexRow(QNChatMessage* bubble);
    void rowTookRecord(QNChatMessage* bubble, quint64 taskId);
    // Deletes the record; other panels hear of it from the daemon.
    void deleteRecord(quint64 taskId);
    // Whether the account had the record of taskId when its stored rows were read.
    bool isStoredId(quint64 taskId) const;
    // Whether a stored record or a row stands for the record of that id.
    bool isClaimed(const QString& taskId) const;

    // The first read's newest rows and stored ids, and each older chunk, as the reader delivers them; what a read
    // before the last emptying brings is dropped.
    void storedRecordsRead(int generation, const OperateTransmissionRecordDBThread::Chunk& newest,
                           const QVector<quint64>& storedIds);
    void olderChunkRead(int generation, const OperateTransmissionRecordDBThread::Chunk& chunk);
    void insertOlderChunk(const QList<TransmissionDataInfo>& rows);
    void addStored(const TransmissionDataInfo& row);

    void armTopLoading();
    // Whether the loading was armed.
    bool disarmTopLoading();

    BubbleList* m_listWidget = nullptr;
    CustomTextEdit* m_textEdit = nullptr;
    Zarn::Widget::YvSuggestButton* m_pushButton = nullptr;
    QWidget* m_inputWidget = nullptr;
    // Done is heard from the first screenshot request on; each request of this panel takes one Done.
    bool m_screenshotSubscribed = false;
    int m_screenshotsWaiting = 0;
    Zarn::Widget::YvToolButton* m_moreButton = nullptr;
    // What the first read of the stored rows found: none, no more than the newest chunk, or more.
    enum class StoredRows
    {
        None,
        OneChunk,
        More,
    };
    OperateTransmissionRecordDBThread* m_reader = nullptr;
    int m_generation = 0; // counts the emptyings
    bool m_firstReadUnderWay = false;
    StoredRows m_storedRows = StoredRows::None;
    QVector<quint64> m_storedIds; // ascending
    std::optional<SQLManager::PagePosition> m_olderThan;
    bool m_olderRowsLeft = false;
    int m_loadPage = 1;
    int m_topInsertRow = 0;
    int m_reservedTopRows = 0;
    bool m_loadingChunk = false;
    QMetaObject::Connection m_scrollConnection;
    VerudaDovuzuzDBUSInterface* m_dbusInterface = nullptr;
    PageUploads* m_uploads = nullptr;
    HistoryRecordIds* m_recordIds = nullptr;
    // The record rows by m_taskId: live updates and deletions find their rows without a walk over every row.
    QMultiHash<qulonglong, QNChatMessage*> m_rowsOfTask;
};
