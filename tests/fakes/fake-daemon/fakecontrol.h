// FakeControl: "com.vorlen.fake.Control" on "/fake": sets the fake daemon's answers, reads its record and
// emits the daemon's signals from the owner of "com.vorlen.daemon".
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class FakeFileService;

class FakeControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vorlen.fake.Control")

public:
    FakeControl(FakeFileService* service, const QDBusConnection& connection, QObject* parent = nullptr);

public slots:
    void emitCurrentStatus(int status, const QString& info, const QString& tesselId, qulonglong context);
    void emitInterruptRequest(int code, const QString& info, qulonglong context);
    void emitInterrupt(int code, const QString& info, qulonglong context);
    void emitListCatalog(const QStringList& fileList, qulonglong context);
    // The fields of the (ysstti) record in order, then the context.
    void emitTransferResult(uchar type, const QString& info, const QString& code, qulonglong size, qulonglong taskId,
                            int progress, qulonglong context);
    void emitDifferentTesselIdConnectionRequest(const QString& strMobileName, const QString& tesselName);
    void emitFastTransShow(const QStringList& files, const QString& id);
    void emitDevList(const QString& devsInfo);
    void emitDevListUpdate(const QString& devsInfo);

    void setOpenFileReply(qulonglong taskId);
    void setCheckMyPhoneAuth(bool allowed);
    // Delays every reply of the daemon's members.
    void setReplyDelay(uint ms);
    // The member answers with an error, or never; an empty member clears the list.
    void setFailing(const QString& member);
    void setSilent(const QString& member);
    // The recorded calls as JSON lines, oldest first.
    QStringList calls() const;
    void clear();
    // clear() and every answer back to its default.
    void reset();

private:
    void emitDaemonSignal(const QString& name, const QVariantList& arguments);

    FakeFileService* m_service;
    QDBusConnection m_connection;
};
