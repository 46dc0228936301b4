// N2NControl: the count of tunnel users and the TCP link to the edge service.
#include "n2ncontrol.h"

#include "utils/daemonsettings.h"
#include "utils/localaddresses.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <cstring>

namespace {

constexpr qint32 kActionStop = 0;
constexpr qint32 kActionStart = 1;

// Copies at most Width bytes and adds no terminating zero, so the field must be zeroed beforehand.
// A 40-character text in a 32-byte field keeps its first 32 characters; a null text leaves the
// field as zeros.
template <std::size_t Width> void copyField(char (&field)[Width], const char* text)
{
    if (text) {
        std::memcpy(field, text, qstrnlen(text, Width));
    }
}

// Stops at the field's end, because a text that fills the field has no terminating zero to stop
// at.
template <std::size_t Width> QByteArray fieldText(const char (&field)[Width])
{
    return QByteArray(field, int(qstrnlen(field, Width)));
}

} // namespace

// A steady clock doesn't jump when the system time is changed, so the difference taken in
// startSentRecently() stays meaningful.
qint64 N2NControl::steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

N2NControl::N2NControl() : m_clock(steadyMilliseconds)
{
    std::memset(&m_record, 0, sizeof(m_record));
}

N2NControl::~N2NControl()
{
    if (m_socket) {
        discardSocket();
    }
}

// Built on the first call, and the calling thread becomes the object's thread(), which startN2n()
// and stopN2n() assert. The first call must therefore come from the main thread.
N2NControl* N2NControl::instance()
{
    static N2NControl control;
    return &control;
}

void N2NControl::setParameters(const char* community, const char* deviceName, const char* supernodeIp,
                               int supernodePort, const char* encryptKey, const char* virtualIp, const char* uid,
                               const char* gid)
{
    QMutexLocker lock(&m_mutex);
    // Zeroing first removes the remains of longer earlier texts and gives copyField() the zero
    // fill it relies on.
    std::memset(&m_record, 0, sizeof(m_record));
    copyField(m_record.community, community);
    copyField(m_record.deviceName, deviceName);
    copyField(m_record.supernodeIp, supernodeIp);
    copyField(m_record.encryptKey, encryptKey);
    copyField(m_record.virtualIp, virtualIp);
    copyField(m_record.uid, uid);
    copyField(m_record.gid, gid);
    m_record.supernodePort = supernodePort;
}

// Counts a user and sends a start record for the first one. With a count of 2 and the tunnel
// address present, the count becomes 3 and nothing is sent. If the address is gone and no start
// was sent recently, the count restarts at 0, becomes 1, and a start record goes out.
int N2NControl::startN2n()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QByteArray tunnelAddress = vpnInterfaceIpv4().toLatin1();
    QByteArray record;
    {
        QMutexLocker lock(&m_mutex);
        const QByteArray virtualIp = fieldText(m_record.virtualIp);
        // The edge is not up with this address, whatever the count says; unless it may still be
        // raising its interface after a recent start.
        if (tunnelAddress != virtualIp && !startSentRecently()) {
            m_counter = 0;
        }
        qInfo().noquote().nospace() << "Start N2n: m_counter " << m_counter << " virtual ip: " << virtualIp;
        if (m_counter++ != 0) {
            return 0;
        }
        qInfo() << "Start N2n";
        // The bytes are copied under the lock and sent after it is released: sending may wait for
        // a connection, and m_mutex, which isn't recursive, is locked again below.
        record = recordBytes(kActionStart);
    }
    if (!sendRecord(record)) {
        return 0;
    }
    QMutexLocker lock(&m_mutex);
    // Noted only after a successful send, so a failed one doesn't open a new grace period that
    // would hold back the reset of the count.
    m_lastStartSentMs = m_clock();
    return 1;
}

int N2NControl::stopN2n()
{
    Q_ASSERT(QThread::currentThread() == thread());
    QByteArray record;
    {
        QMutexLocker lock(&m_mutex);
        qInfo().noquote().nospace() << "Stop N2n: m_counter " << m_counter;
        // A stop without a start must not leave a debt that keeps the next tunnel up forever.
        if (m_counter <= 0) {
            m_counter = 0;
            return 0;
        }
        // With two users the first stop lowers the count to 1 and returns 0; the second reaches 0
        // and sends the stop record.
        if (--m_counter != 0) {
            return 0;
        }
        qInfo() << "Stop N2n";
        record = recordBytes(kActionStop);
    }
    return sendRecord(record);
}

bool N2NControl::startSentRecently() const
{
    return m_lastStartSentMs && m_clock() - *m_lastStartSentMs < DaemonSettings::instance().n2nResetGraceMs();
}

// Callers hold m_mutex, as this writes the action into the shared record. The result is a deep
// copy, so later parameter changes don't touch it.
QByteArray N2NControl::recordBytes(qint32 action)
{
    m_record.action = action;
    return QByteArray(reinterpret_cast<const char*>(&m_record), sizeof(m_record));
}

// Reuses an open connection; otherwise it connects first, creating the socket if there is none. A
// failed connect drops the socket, so the next record starts with a new one.
int N2NControl::sendRecord(const QByteArray& record)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        if (!m_socket) {
            m_socket = new QTcpSocket;
            // Queued: the socket finishes its own bookkeeping of the close before it is connected again.
            connect(m_socket, &QTcpSocket::disconnected, this, &N2NControl::disconnected, Qt::QueuedConnection);
        }
        if (!connectToEdge()) {
            discardSocket();
            return 0;
        }
    }
    if (m_socket->write(record) != record.size()) {
        qCWarning(daemonLog) << "send data failed";
        return 0;
    }
    // Hand the bytes to the kernel now: the destructor's stop runs after the event loop has ended.
    m_socket->flush();
    return 1;
}

bool N2NControl::connectToEdge()
{
    const DaemonSettings& settings = DaemonSettings::instance();
    m_socket->connectToHost(settings.n2nEdgeAddress(), settings.n2nEdgePort(), QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    // Blocks the main thread until connected, failed or timed out after n2nConnectWaitMs().
    if (m_socket->waitForConnected(settings.n2nConnectWaitMs())) {
        return true;
    }
    qCWarning(daemonLog) << "N2n Tcp Connection Error";
    return false;
}

void N2NControl::discardSocket()
{
    // Cut off first, so that closing the socket doesn't trigger disconnected() and a reconnect.
    m_socket->disconnect(this);
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void N2NControl::disconnected()
{
    // This slot runs queued, so by now sendRecord() may have connected the socket again or
    // discarded it; in both cases nothing is left to do.
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    // Tries once to restore the link without resending a record. If that fails, the next
    // sendRecord() connects anew.
    if (!connectToEdge()) {
        discardSocket();
    }
}
