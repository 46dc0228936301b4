// TransmissionRecordWidget: the history of transfers between this computer and the phone, beside the phone view's
// pages: one item per transfer record and an input box for text to send.
#pragma once

#include "transmissiondatainfo.h"

#include <QVariantList>
#include <QWidget>

class QListWidget;
class QPlainTextEdit;

class TransmissionRecordWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TransmissionRecordWidget(QWidget* parent = nullptr);

    // Removes every item and forgets the stored rows.
    void clearListWidget();
    QString getTextEdit() const;
    void setTextEdit(const QString& text);
    int listCount() const;

    // A live row of an upload from this computer: "WAIT" adds an item at the bottom, "SENDING" marks the items of
    // its task as sending; other states are ignored.
    void handleComputerSendToPhone(const TransmissionDataInfo& info);
    // A stored row sent by this computer, or by the phone.
    void handleComputerSendToPhoneFromDB(const TransmissionDataInfo& info);
    void handlePhoneSendToComputerFromDB(const TransmissionDataInfo& info);

    // Every stored record row, oldest first, as the record reader last delivered them.
    void setRecordList(const QVariantList& rows);
    QVariantList recordList() const;
    // Whether the item at row was sent by this computer (else by the phone).
    bool isSentByComputer(int row) const;

public slots:
    void slot_handleShareTextOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handlePhonePictureOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handlePhoneFilesOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handlePhoneVideoOK(const QString& info, qulonglong context, qulonglong taskId);
    void slot_handleSendtoPhonrProgress(const QString& name, qulonglong id, int value);
    void slot_handleSendShareTextToPhoneSuccess(qulonglong taskId);
    void slot_handleSendShareTextToPhoneFail(qulonglong taskId);
    // Task id 0: every record was deleted.
    void slot_handleTransmissionDetele(qulonglong taskId);
    void slot_handleSendShareFileToPhoneFail(qulonglong taskId);

private:
    enum class Sender
    {
        Computer,
        Phone,
    };

    void addItem(const TransmissionDataInfo& info, Sender sender);
    void addReceived(const QString& info, const QString& type, qulonglong taskId);
    // Sets role to value on the items that this computer sent for the task.
    void updateSentItems(qulonglong taskId, int role, const QVariant& value);

    QListWidget* m_listWidget = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    QVariantList m_recordList;
};
