// ServedFileService: a RoFileService of this process, initialised and exported on the test's session bus and
// called from a second connection. The jobs it hands to its three transport services and the sigTransferResult
// it sends land in one list in the order they happened; the services run no job, so nothing reaches a phone.
#pragma once

#include "core/rofileservice.h"
#include "recordingfilemonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>

class ServedFileService
{
public:
    struct Event
    {
        // 1, 2 or 3: a job handed to that transport service; 0: a sigTransferResult.
        int instance = 0;
        FileTask task;
        bool queued = false;
        TransferResult result;
        qulonglong context = 0;
    };

    // Settings of every daemon object of this process: its certificate in HOME, its listener on loopback only.
    // Once, before the first object.
    static void loadSettings();

    ServedFileService();
    ~ServedFileService();
    ServedFileService(const ServedFileService&) = delete;
    ServedFileService& operator=(const ServedFileService&) = delete;

    RoFileService& service() { return m_service; }
    RecordingFileMonitor& monitor() { return *m_monitor; }
    // 1, 2 or 3.
    RoTransService& transport(int instance);
    void setMatched(bool matched);

    // Calls the method from the second connection and waits for the reply, at most 5 s.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {});

    QList<Event> tasks() const;
    QList<Event> results() const;
    QStringList resultCodes() const;

    QList<Event> events;

private:
    RoFileService m_service;
    RecordingFileMonitor* m_monitor;
    QDBusConnection m_caller;
};

// A D-Bus "t" argument.
inline QVariant busUint64(quint64 value)
{
    return QVariant::fromValue<qulonglong>(value);
}
