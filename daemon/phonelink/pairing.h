// Pairing: the pairing exchange: the phone's "/grant" with its rules, and the desktop's own grant to the phone.
#pragma once

#include "askerwatch.h"
#include "phoneclient.h"
#include "userquestions.h"
#include "utils/daemonrecords.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <httplib.h>

#include <functional>

class LiveClients;
class PhonePushes;
class QJsonObject;
class TransServiceHost;

// grantService runs on server threads, grantTask and grantAt on workers; the signals come from those threads.
class Pairing : public QObject
{
    Q_OBJECT
public:
    // How the phone answered the desktop's grant, and the pin of the certificate it presented.
    struct GrantReply
    {
        RequestOutcome outcome;
        QByteArray pin;
    };

    // host tells the session and its keys; questions reach the desktop user; the grant's client belongs to live, so
    // that the transport's stop ends it; a phone that pairs gets its folder in pushes.
    Pairing(TransServiceHost& host, UserQuestions& questions, LiveClients& live, PhonePushes& pushes);

    // Type 1: the desktop's grant, with the task's key (arg1), to the paired phone.
    void grantTask(const FileTask& task);
    // The desktop's grant, with its key, to the phone at url; pinned once the session has a pin.
    GrantReply grantAt(const QString& url, const QString& key);
    // Tells the central object how the grant went, unless the session ended meanwhile.
    void reportGrant(const GrantReply& reply, quint64 context);
    // The reconnect loop's grant at a new address: the report of the answer, empty when no reply came.
    std::function<void()> grantAgain(const QString& address);
    // "/grant": a phone asks to pair.
    void grantService(const httplib::Request& request, httplib::Response& response);

signals:
    void sigGrantRequest(const ConnectReq& req, const ConnectRes& res);
    void sigGrantResult(const ConnectAck& ack, qulonglong context);
    void sigDifferentTesselIdConnectionRequest(const QString& mobileName, const QString& tesselId);

private:
    // The status "/grant" answers before its body is read, or 0 to go on.
    int grantPrecheck(const httplib::Request& request) const;
    // Admits a pairing by check code or through the account: 200, or the refusal's status. phoneHostId and viaLan
    // come back changed for a request through the cloud session.
    int admitByCheckCode(const QString& checkCode) const;
    // asker: the request's peer, for whom a question is asked.
    int admitByAccount(const QJsonObject& body, const QString& peerAddress, QString& phoneHostId, bool& viaLan,
                       const AskerWatch& asker);
    // Asks the desktop user whether a phone of another account may pair: 200 or 405, and 405 once the asker left.
    int askOtherAccount(const QString& phoneName, const QString& userName, const AskerWatch& asker);

    TransServiceHost& m_host;
    UserQuestions& m_userQuestions;
    LiveClients& m_liveClients;
    PhonePushes& m_pushes;
};
