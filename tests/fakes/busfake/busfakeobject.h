// BusFakeObject: a desktop service faked on a bus connection of its own; BusFakeThread runs it on a thread of
// its own, so that the test thread may block on a call to it.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>

class BusFakeObject : public QDBusVirtualObject
{
    Q_OBJECT

public:
    BusFakeObject(const QStringList& serviceNames, const QString& objectPath);

    // Both run on the object's thread. open connects, exports the object and takes the names; false when one
    // of them failed.
    bool open();
    void close();
    // Sends message (a signal or a call whose reply is not awaited) on the object's connection.
    bool send(const QDBusMessage& message) { return m_connection.send(message); }

protected:
    // Sends reply now, or delayMs later; a reply still waiting when the thread ends is dropped.
    bool sendAfter(const QDBusConnection& connection, const QDBusMessage& reply, int delayMs);

private:
    const QStringList m_serviceNames;
    const QString m_objectPath;
    QDBusConnection m_connection;
};

class BusFakeThread
{
public:
    BusFakeThread() = default;
    BusFakeThread(const BusFakeThread&) = delete;
    BusFakeThread& operator=(const BusFakeThread&) = delete;
    ~BusFakeThread();

    // Takes the object and opens it on the thread; true when it is open (also when it already ran).
    bool start(BusFakeObject* object);
    // Closes the object and ends the thread.
    void stop();
    // Sends message from the object's connection, on its thread; false when it was not sent or nothing runs.
    bool send(const QDBusMessage& message);

private:
    QThread m_thread;
    BusFakeObject* m_object = nullptr;
};
