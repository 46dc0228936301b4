// TransferResult: every transfer event, as it travels on the bus with signature (ysstti).
#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QString>

// Values of TransferResult.type; every other result carries Other.
namespace TransferType {
constexpr quint8 Other = 0;
constexpr quint8 ResumedUpload = 2; // "00002" when the resumed task was an upload
constexpr quint8 SharedText = 5;    // "120000" of a text sent to the phone
constexpr quint8 OpenedFile = 9;    // the result of opening a phone file
// "50002" of a folder batch that the daemon dropped before it queued it: the failure is the batch's first result.
constexpr quint8 DroppedBatch = 21;
} // namespace TransferType

struct TransferResult
{
    quint8 type = 0;
    QString info;
    QString code;
    quint64 size = 0;
    quint64 taskId = 0;
    int progress = 0;

    bool operator==(const TransferResult& other) const;
    bool operator!=(const TransferResult& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(TransferResult)

QDBusArgument& operator<<(QDBusArgument& argument, const TransferResult& result);
const QDBusArgument& operator>>(const QDBusArgument& argument, TransferResult& result);

// Registers "TransferResult" as a Qt meta type and as a D-Bus type; repeating it is harmless.
void registerTransferResultType();
