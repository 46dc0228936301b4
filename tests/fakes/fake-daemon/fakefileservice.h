// FakeFileService: serves "/daemon/fileservice" like the daemon's adaptor and records every call that arrives.
#pragma once

#include "transferresult.h"

#include <QDBusVirtualObject>
#include <QFile>
#include <QSet>
#include <QStringList>

class FakeFileService : public QDBusVirtualObject
{
    Q_OBJECT

public:
    // recordPath: file that receives each call as one JSON line; empty for none.
    explicit FakeFileService(const QString& recordPath, QObject* parent = nullptr);
    bool openRecord();

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

    void setOpenFileReply(quint64 taskId) { m_behaviour.openFileReply = taskId; }
    void setCheckMyPhoneAuth(bool allowed) { m_behaviour.checkMyPhoneAuth = allowed; }
    void setReplyDelay(uint ms) { m_behaviour.replyDelayMs = ms; }
    // An empty member clears the set.
    void setFailing(const QString& member);
    void setSilent(const QString& member);
    QStringList calls() const { return m_calls; }
    // Forgets the recorded calls.
    void clear();
    // Forgets the recorded calls and returns every answer to its default.
    void reset();

signals:
    // A result that the daemon would send after a call, such as the echo of a deleted history item.
    void transferResult(const TransferResult& result, qulonglong context);

private:
    void echo(const QDBusMessage& message);
    QDBusMessage answerTo(const QDBusMessage& message, QString* answerName) const;
    void record(const QDBusMessage& message, const QString& answerName);

    QFile m_record;
    QStringList m_calls; // JSON lines, in arrival order

    struct Behaviour
    {
        quint64 openFileReply = 1;
        bool checkMyPhoneAuth = true;
        uint replyDelayMs = 0;
        QSet<QString> failing;
        QSet<QString> silent;
    };
    Behaviour m_behaviour;
};
