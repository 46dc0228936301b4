// TransmissionDataInfo: one row of the transfer-record table as the views use it.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

struct TransmissionDataInfo
{
    QString Info = QStringLiteral("");
    QString Type = QStringLiteral("");
    QString Time = QStringLiteral(""); // seconds since the epoch, decimal
    QString TaskId = QStringLiteral("");
    QString Status = QStringLiteral("");
    QString Sender = QStringLiteral(""); // empty: this computer sent the item
    int Percent = 0;
    quint64 Size = 0;
};

Q_DECLARE_METATYPE(TransmissionDataInfo)

// A row of the record table, keyed by column name; a missing column reads as "" or 0 and a Time that is
// not "yyyy-MM-dd hh:mm:ss" local time as "".
TransmissionDataInfo fromRecordRow(const QVariantMap& row);

// A stored TaskId as the number it names exactly when written back: decimal, no sign, no leading zero; none otherwise.
std::optional<quint64> recordIdOf(const QString& taskId);
