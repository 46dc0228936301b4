// TransferResult: every transfer event, as it travels on the bus with signature (ysstti).
#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QString>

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
