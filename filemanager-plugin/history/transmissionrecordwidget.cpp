// TransmissionRecordWidget: items of records, their states and the input box.
#include "transmissionrecordwidget.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

enum ItemRole
{
    TaskIdRole = Qt::UserRole,
    SentByComputerRole,
    StatusRole,
    PercentRole,
};

// The kinds of record that make an item.
bool isRecordType(const QString& type)
{
    static const QStringList types{QStringLiteral("TEXT"), QStringLiteral("IMAGE"), QStringLiteral("VIDEO"),
                                   QStringLiteral("FILE"), QStringLiteral("FILES")};
    return types.contains(type);
}

} // namespace

TransmissionRecordWidget::TransmissionRecordWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(220);
    m_listWidget = new QListWidget(this);
    m_listWidget->setFrameShape(QFrame::NoFrame);
    m_listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    m_textEdit = new QPlainTextEdit(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_listWidget, 2);
    layout->addWidget(m_textEdit, 1);
}

void TransmissionRecordWidget::clearListWidget()
{
    m_listWidget->clear();
    m_recordList.clear();
}

QString TransmissionRecordWidget::getTextEdit() const
{
    return m_textEdit->toPlainText();
}

void TransmissionRecordWidget::setTextEdit(const QString& text)
{
    m_textEdit->setPlainText(text);
}

int TransmissionRecordWidget::listCount() const
{
    return m_listWidget->count();
}

void TransmissionRecordWidget::handleComputerSendToPhone(const TransmissionDataInfo& info)
{
    if (info.Status == QLatin1String("WAIT")) {
        addItem(info, Sender::Computer);
    } else if (info.Status == QLatin1String("SENDING")) {
        updateSentItems(info.TaskId.toULongLong(), StatusRole, info.Status);
    }
}

void TransmissionRecordWidget::handleComputerSendToPhoneFromDB(const TransmissionDataInfo& info)
{
    addItem(info, Sender::Computer);
}

void TransmissionRecordWidget::handlePhoneSendToComputerFromDB(const TransmissionDataInfo& info)
{
    addItem(info, Sender::Phone);
}

void TransmissionRecordWidget::setRecordList(const QVariantList& rows)
{
    m_recordList = rows;
}

QVariantList TransmissionRecordWidget::recordList() const
{
    return m_recordList;
}

bool TransmissionRecordWidget::isSentByComputer(int row) const
{
    const QListWidgetItem* item = m_listWidget->item(row);
    return item && item->data(SentByComputerRole).toBool();
}

void TransmissionRecordWidget::slot_handleShareTextOK(const QString& info, qulonglong, qulonglong taskId)
{
    addReceived(info, QStringLiteral("TEXT"), taskId);
}

void TransmissionRecordWidget::slot_handlePhonePictureOK(const QString& info, qulonglong, qulonglong taskId)
{
    addReceived(info, QStringLiteral("IMAGE"), taskId);
}

void TransmissionRecordWidget::slot_handlePhoneFilesOK(const QString& info, qulonglong, qulonglong taskId)
{
    addReceived(info, QStringLiteral("FILE"), taskId);
}

void TransmissionRecordWidget::slot_handlePhoneVideoOK(const QString& info, qulonglong, qulonglong taskId)
{
    addReceived(info, QStringLiteral("VIDEO"), taskId);
}

void TransmissionRecordWidget::slot_handleSendtoPhonrProgress(const QString&, qulonglong id, int value)
{
    updateSentItems(id, PercentRole, value);
}

void TransmissionRecordWidget::slot_handleSendShareTextToPhoneSuccess(qulonglong taskId)
{
    updateSentItems(taskId, StatusRole, QStringLiteral("SUCCEED"));
}

void TransmissionRecordWidget::slot_handleSendShareTextToPhoneFail(qulonglong taskId)
{
    updateSentItems(taskId, StatusRole, QStringLiteral("FAIL"));
}

void TransmissionRecordWidget::slot_handleTransmissionDetele(qulonglong taskId)
{
    if (taskId == 0) {
        if (m_listWidget->count() > 0) {
            clearListWidget();
        }
        return;
    }
    for (int row = m_listWidget->count() - 1; row >= 0; --row) {
        if (m_listWidget->item(row)->data(TaskIdRole).toULongLong() == taskId) {
            delete m_listWidget->takeItem(row);
        }
    }
}

void TransmissionRecordWidget::slot_handleSendShareFileToPhoneFail(qulonglong taskId)
{
    slot_handleSendShareTextToPhoneFail(taskId);
}

void TransmissionRecordWidget::addItem(const TransmissionDataInfo& info, Sender sender)
{
    if (!isRecordType(info.Type)) {
        return;
    }
    auto* item = new QListWidgetItem(info.Info);
    item->setData(TaskIdRole, info.TaskId.toULongLong());
    item->setData(SentByComputerRole, sender == Sender::Computer);
    item->setData(StatusRole, info.Status);
    item->setData(PercentRole, info.Percent);
    m_listWidget->addItem(item);
    m_listWidget->scrollToBottom();
}

void TransmissionRecordWidget::addReceived(const QString& info, const QString& type, qulonglong taskId)
{
    TransmissionDataInfo record;
    record.Info = info;
    record.Type = type;
    record.TaskId = QString::number(taskId);
    addItem(record, Sender::Phone);
}

void TransmissionRecordWidget::updateSentItems(qulonglong taskId, int role, const QVariant& value)
{
    for (int row = 0; row < m_listWidget->count(); ++row) {
        QListWidgetItem* item = m_listWidget->item(row);
        if (item->data(SentByComputerRole).toBool() && item->data(TaskIdRole).toULongLong() == taskId) {
            item->setData(role, value);
        }
    }
}
