// FakeControl: the fake daemon's control members.
#include "fakecontrol.h"

#include "daemoninterface.h"
#include "fakefileservice.h"
#include "transferresult.h"

#include <QDBusMessage>

namespace {

// Lets a test steer the fake daemon over the bus. The emit slots pack their parameters into an
// argument list, with t wrapping the 64-bit values, and emitDaemonSignal sends it with the
// daemon's path and interface. The other slots forward to FakeFileService, which holds the answers
// and the recorded calls, so no such state is kept here. Results that the service raises itself
// take the same way out through emitTransferResult.
QVariant t(qulonglong value)
{
    return QVariant::fromValue(value);
}

} // namespace

// The service is not owned and must outlive this object. The connection has to be the one that
// owns the daemon's bus name, or receivers that filter by sender would miss the signals.
FakeControl::FakeControl(FakeFileService* service, const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_service(service), m_connection(connection)
{
    // The record is taken apart because emitTransferResult is also a bus slot and takes plain
    // fields, which it puts together again.
    connect(service, &FakeFileService::transferResult, this, [this](const TransferResult& result, qulonglong context) {
        emitTransferResult(result.type, result.info, result.code, result.size, result.taskId, result.progress, context);
    });
}

// Nothing checks the name or the arguments against signalList(). The C++ types decide the
// signature on the wire: int becomes i, QString s, qulonglong t and QStringList as, so a wrong
// type here gives a signal that subscribers to the expected signature do not match.
void FakeControl::emitDaemonSignal(const QString& name, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(QLatin1String(DaemonInterface::kPath),
                                                      QLatin1String(DaemonInterface::kInterface), name);
    message.setArguments(arguments);
    m_connection.send(message);
}

void FakeControl::emitCurrentStatus(int status, const QString& info, const QString& tesselId, qulonglong context)
{
    emitDaemonSignal(QStringLiteral("sigCurrentStatus"), {status, info, tesselId, t(context)});
}

void FakeControl::emitInterruptRequest(int code, const QString& info, qulonglong context)
{
    emitDaemonSignal(QStringLiteral("SigInterruptRequest"), {code, info, t(context)});
}

void FakeControl::emitInterrupt(int code, const QString& info, qulonglong context)
{
    emitDaemonSignal(QStringLiteral("SigInterrupt"), {code, info, t(context)});
}

void FakeControl::emitListCatalog(const QStringList& fileList, qulonglong context)
{
    emitDaemonSignal(QStringLiteral("sigListCatalog"), {fileList, t(context)});
}

void FakeControl::emitTransferResult(uchar type, const QString& info, const QString& code, qulonglong size,
                                     qulonglong taskId, int progress, qulonglong context)
{
    const TransferResult result{type, info, code, size, taskId, progress};
    // QtDBus can send a structure of its user's own only after the type is registered with it,
    // which is why main calls registerTransferResultType before anything else uses the bus.
    emitDaemonSignal(QStringLiteral("sigTransferResult"), {QVariant::fromValue(result), t(context)});
}

void FakeControl::emitDifferentTesselIdConnectionRequest(const QString& strMobileName, const QString& tesselName)
{
    emitDaemonSignal(QStringLiteral("sigDifferentTesselIdConnectionRequest"), {strMobileName, tesselName});
}

void FakeControl::emitFastTransShow(const QStringList& files, const QString& id)
{
    emitDaemonSignal(QStringLiteral("sigFastTransShow"), {files, id});
}

void FakeControl::emitDevList(const QString& devsInfo)
{
    emitDaemonSignal(QStringLiteral("sigDevList"), {devsInfo});
}

void FakeControl::emitDevListUpdate(const QString& devsInfo)
{
    emitDaemonSignal(QStringLiteral("sigDevListUpdate"), {devsInfo});
}

void FakeControl::setOpenFileReply(qulonglong taskId)
{
    m_service->setOpenFileReply(taskId);
}

void FakeControl::setCheckMyPhoneAuth(bool allowed)
{
    m_service->setCheckMyPhoneAuth(allowed);
}

// The delay is read when a call is answered, so replies that are already waiting keep the delay
// they started with.
void FakeControl::setReplyDelay(uint ms)
{
    m_service->setReplyDelay(ms);
}

// Names add up over several calls: "openFile" and then "interrupt" makes both fail, until an empty
// name removes them together.
void FakeControl::setFailing(const QString& member)
{
    m_service->setFailing(member);
}

void FakeControl::setSilent(const QString& member)
{
    m_service->setSilent(member);
}

QStringList FakeControl::calls() const
{
    return m_service->calls();
}

void FakeControl::clear()
{
    m_service->clear();
}

// This also drops members made silent on the command line, since they are kept in the same set as
// those from setSilent.
void FakeControl::reset()
{
    m_service->reset();
}
