// FakeDaemon: runs tests/fakes/fake-daemon on the test's session bus and drives it through "/fake".
#pragma once

#include "daemonprocess.h"

#include <QDBusMessage>
#include <QList>
#include <QVariantList>

class FakeDaemon
{
public:
    // One call that reached "/daemon/fileservice", arguments typed by its signature.
    struct Call
    {
        QString member;
        QString signature;
        QVariantList arguments;
        QString answer; // "reply", "failed", "silent", "UnknownMethod" or "UnknownInterface"
    };

    // recordPath: the fake's --record file; empty for none.
    explicit FakeDaemon(const QString& recordPath = QString());
    // program: the fake or a link to it (see linkProgram); arguments: its options, such as "--silent" and a member.
    FakeDaemon(const QString& program, const QStringList& arguments);
    ~FakeDaemon();

    // Starts the fake and waits at most 5 s until it owns "com.vorlen.daemon".
    bool start();
    // Ends the fake by its PID and waits until the name is free.
    void stop();
    bool isRunning() const { return m_process.isRunning(); }
    qint64 pid() const { return m_process.pid(); }
    QString log() { return m_process.log(); }
    static QString programPath();
    // A symbolic link to the fake at linkPath, so that it runs under that file's name; false when it failed.
    static bool linkProgram(const QString& linkPath);

    bool setOpenFileReply(quint64 taskId);
    bool setCheckMyPhoneAuth(bool allowed);
    bool setReplyDelay(uint ms);
    // An empty member clears the list.
    bool setFailing(const QString& member);
    bool setSilent(const QString& member);
    QList<Call> calls();
    // The calls that reached the fake before a marker call sent after them on the session bus connection of this
    // process (the marker itself left out).
    QList<Call> callsSoFar();
    bool clear();
    // clear() and every answer back to its default.
    bool reset();

    bool emitCurrentStatus(int status, const QString& info, const QString& tesselId, quint64 context);
    bool emitInterruptRequest(int code, const QString& info, quint64 context);
    bool emitInterrupt(int code, const QString& info, quint64 context);
    bool emitListCatalog(const QStringList& fileList, quint64 context);
    bool emitTransferResult(quint8 type, const QString& info, const QString& code, quint64 size, quint64 taskId,
                            int progress, quint64 context);
    bool emitDifferentTesselIdConnectionRequest(const QString& strMobileName, const QString& tesselName);
    bool emitFastTransShow(const QStringList& files, const QString& id);
    bool emitDevList(const QString& devsInfo);
    bool emitDevListUpdate(const QString& devsInfo);

    // Any control member; the reply, or the error when the call failed. A signal asked for through an emit
    // member has left the fake by the time this returns.
    QDBusMessage control(const QString& member, const QVariantList& arguments = {});

    // How long a control call or a signal sent through the fake may take to come back. The fake answers each call
    // once it has done it, so the bound only ends the wait on a fake that hangs: on a loaded machine a crafted
    // offer's tens of megabytes take half a minute to cross the bus there and back.
    static constexpr int kRoundTripMs = 120000;

    // A recorded JSON line as a Call.
    static Call parseCall(const QString& jsonLine);

private:
    bool succeeded(const QString& member, const QVariantList& arguments);

    DaemonProcess m_process;
};
