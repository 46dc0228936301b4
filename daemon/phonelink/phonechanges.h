// PhoneChanges: changes the desktop makes on the phone: a shared text, and the rename and delete of phone files.
#pragma once

#include "transferresult.h"
#include "utils/daemonrecords.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class PhoneClient;
class PhoneJobLink;
class PhoneReconnect;

// The tasks run on the transport's workers; a task returns true when the phone answered, false when no reply came.
class PhoneChanges : public QObject
{
    Q_OBJECT
public:
    PhoneChanges(const PhoneJobLink& link, PhoneReconnect& reconnect);

    bool shareTextTask(const FileTask& task, bool retry);
    bool renameTask(const FileTask& task, bool cacheVariant, bool retry);
    bool deleteTask(const FileTask& task, bool cacheVariant, bool retry);
    // The outcome of a rename or delete: a result code, or for an opened file's copy its CacheResult.
    void reportPhoneChange(const FileTask& task, bool cacheVariant, const char* code);

signals:
    void sigTransferResult(const TransferResult& transResult, qulonglong context);
    void sigCacheResult(const CacheResult& result);

private:
    // POSTs a pre-encoded form to a route that changes a file on the phone and reports the outcome as rename and
    // delete do.
    struct PhoneChange;
    bool changeOnPhone(const FileTask& task, bool cacheVariant, bool retry, const PhoneChange& change,
                       const QByteArray& form);
    // A client for one request: the request time-outs and the session's certificate pin.
    std::unique_ptr<PhoneClient> taskClient() const;

    const PhoneJobLink& m_jobLink;
    PhoneReconnect& m_reconnect;
};
