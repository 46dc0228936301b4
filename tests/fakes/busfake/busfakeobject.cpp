// BusFakeObject and BusFakeThread: the connection, names and thread of a faked desktop service.
#include "busfakeobject.h"

#include <QDBusMessage>
#include <QTimer>

// Gives a faked service its own bus connection and thread. BusFakeThread runs open, send and close
// on that thread through blocking calls, so their results are ready when the caller goes on. It
// owns the object from start until the thread ends. Its methods must not be called from m_thread
// itself, where a blocking call would deadlock.
BusFakeObject::BusFakeObject(const QStringList& serviceNames, const QString& objectPath)
    : m_serviceNames(serviceNames), m_objectPath(objectPath), m_connection(QStringLiteral("not connected"))
{
}

bool BusFakeObject::open()
{
    // connectToBus returns the existing connection for a known name, so the object's address keeps
    // fakes that live side by side apart.
    const QString name = QStringLiteral("bus-fake-%1").arg(quintptr(this));
    m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    // The object is exported before the names are taken, so a client that sees a name appear finds
    // the object behind it.
    if (!m_connection.isConnected() || !m_connection.registerVirtualObject(m_objectPath, this)) {
        return false;
    }
    for (const QString& service : m_serviceNames) {
        if (!m_connection.registerService(service)) {
            return false;
        }
    }
    return true;
}

void BusFakeObject::close()
{
    for (const QString& service : m_serviceNames) {
        m_connection.unregisterService(service);
    }
    m_connection.unregisterObject(m_objectPath);
    QDBusConnection::disconnectFromBus(m_connection.name());
}

bool BusFakeObject::sendAfter(const QDBusConnection& connection, const QDBusMessage& reply, int delayMs)
{
    if (delayMs <= 0) {
        return connection.send(reply);
    }
    // The timer belongs to this object, so a stop before it fires drops the reply.
    QTimer::singleShot(delayMs, this, [connection, reply] { connection.send(reply); });
    return true;
}

BusFakeThread::~BusFakeThread()
{
    stop();
}

bool BusFakeThread::start(BusFakeObject* object)
{
    if (m_object) {
        // start owns whatever it is given, so a surplus object is deleted here.
        delete object;
        return true;
    }
    m_object = object;
    m_thread.start();
    // Must happen on the thread the object lives in so far, which is the caller's.
    m_object->moveToThread(&m_thread);
    // Qt carries out this deletion as the thread finishes, so the object is gone once wait
    // returns.
    QObject::connect(&m_thread, &QThread::finished, m_object, &QObject::deleteLater);
    bool opened = false;
    QMetaObject::invokeMethod(
        m_object, [this, &opened] { opened = m_object->open(); }, Qt::BlockingQueuedConnection);
    // After a false result m_object stays set, so another attempt needs a stop first.
    return opened;
}

void BusFakeThread::stop()
{
    if (!m_object) {
        return;
    }
    // Has to come before quit, since without a running event loop the blocking call would never
    // return.
    QMetaObject::invokeMethod(
        m_object, [this] { m_object->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_object = nullptr;
}

bool BusFakeThread::send(const QDBusMessage& message)
{
    if (!m_object) {
        return false;
    }
    bool sent = false;
    QMetaObject::invokeMethod(
        m_object, [this, &message, &sent] { sent = m_object->send(message); }, Qt::BlockingQueuedConnection);
    return sent;
}
