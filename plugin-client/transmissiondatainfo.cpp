// TransmissionDataInfo from a record-table row.
#include "transmissiondatainfo.h"

#include <QDateTime>

namespace {

// A missing column and an SQL NULL both give a null QString; it becomes an empty, non-null one,
// matching the defaults of the struct's text fields.
QString columnText(const QVariantMap& row, const QString& column)
{
    const QString text = row.value(column).toString();
    return text.isNull() ? QStringLiteral("") : text;
}

// Reads the text as local time, so the result depends on the computer's time zone: "1970-01-01
// 08:00:00" gives "0" at UTC+8.
QString epochSecondsText(const QString& localTime)
{
    const QDateTime time = QDateTime::fromString(localTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return time.isValid() ? QString::number(time.toSecsSinceEpoch()) : QStringLiteral("");
}

} // namespace

TransmissionDataInfo fromRecordRow(const QVariantMap& row)
{
    TransmissionDataInfo info;
    info.Info = columnText(row, QStringLiteral("Info"));
    info.Type = columnText(row, QStringLiteral("Type"));
    info.Time = epochSecondsText(columnText(row, QStringLiteral("Time")));
    info.TaskId = columnText(row, QStringLiteral("TaskId"));
    info.Status = columnText(row, QStringLiteral("Status"));
    info.Sender = columnText(row, QStringLiteral("Sender"));
    info.Percent = row.value(QStringLiteral("Percent")).toInt();
    info.Size = row.value(QStringLiteral("Size")).toULongLong();
    return info;
}

std::optional<quint64> recordIdOf(const QString& taskId)
{
    bool number = false;
    const quint64 value = taskId.toULongLong(&number);
    // Writing the number back catches what parsing lets through: "007" parses as 7, which is
    // written "7", so it names no record.
    if (!number || QString::number(value) != taskId) {
        return std::nullopt;
    }
    return value;
}
