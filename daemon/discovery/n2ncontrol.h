// N2NControl: reference-counted start and stop records for the local n2n edge service.
#pragma once

#include <QMutex>
#include <QObject>

#include <cstddef>
#include <functional>
#include <optional>

class QTcpSocket;

// The edge service's control record: no header, no length; texts cut to their field and zero-filled,
// a text as wide as its field has no terminating zero; the two integers in host byte order.
#pragma pack(push, 1)
struct N2nControlRecord
{
    char community[256];
    char deviceName[256];
    char supernodeIp[32];
    char encryptKey[256];
    char virtualIp[32];
    char uid[256];
    char gid[256];
    qint32 supernodePort;
    qint32 action;
};
#pragma pack(pop)

static_assert(sizeof(N2nControlRecord) == 1352, "the edge service reads 1352-byte records");
static_assert(offsetof(N2nControlRecord, community) == 0, "record layout");
static_assert(offsetof(N2nControlRecord, deviceName) == 256, "record layout");
static_assert(offsetof(N2nControlRecord, supernodeIp) == 512, "record layout");
static_assert(offsetof(N2nControlRecord, encryptKey) == 544, "record layout");
static_assert(offsetof(N2nControlRecord, virtualIp) == 800, "record layout");
static_assert(offsetof(N2nControlRecord, uid) == 832, "record layout");
static_assert(offsetof(N2nControlRecord, gid) == 1088, "record layout");
static_assert(offsetof(N2nControlRecord, supernodePort) == 1344, "record layout");
static_assert(offsetof(N2nControlRecord, action) == 1348, "record layout");

// Lives on the daemon's main thread; every call comes from there.
class N2NControl : public QObject
{
    Q_OBJECT

public:
    static N2NControl* instance();
    ~N2NControl() override;

    // Clears the record and fills it for the next start; texts are zero-terminated 8-bit strings.
    void setParameters(const char* community, const char* deviceName, const char* supernodeIp, int supernodePort,
                       const char* encryptKey, const char* virtualIp, const char* uid, const char* gid);
    // 1 when a start record was written, 0 otherwise.
    int startN2n();
    // 1 when a stop record was written, 0 otherwise.
    int stopN2n();

private slots:
    void disconnected();

private:
    friend class N2NControlTestAccess;
    using Clock = std::function<qint64()>;

    N2NControl();
    static qint64 steadyMilliseconds();
    bool startSentRecently() const;
    QByteArray recordBytes(qint32 action);
    int sendRecord(const QByteArray& record);
    bool connectToEdge();
    void discardSocket();

    QMutex m_mutex; // covers m_record, m_counter and m_lastStartSentMs
    N2nControlRecord m_record;
    qint32 m_counter = 0;
    std::optional<qint64> m_lastStartSentMs;
    QTcpSocket* m_socket = nullptr; // main thread only
    Clock m_clock;                  // monotonic milliseconds
};
