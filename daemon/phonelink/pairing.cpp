// Pairing: the pairing exchange: the phone's "/grant" with its rules, and the desktop's own grant to the phone.
#include "pairing.h"

#include "httpstatus.h"
#include "liveclients.h"
#include "phonejoblink.h"
#include "phoneprotocol.h"
#include "phonepushes.h"
#include "routejson.h"
#include "transservicehost.h"
#include "utils/accountdevices.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/localaddresses.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/processvalues.h"
#include "utils/systemreaders.h"
#include "utils/throttledlog.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <optional>

namespace {

using RouteJson::answerJson;
using RouteJson::answerStatusReply;
using RouteJson::member;
using RouteJson::textMember;

// bodyError checks these in this order and names the first one that fails, so a body without
// auth_hostid and auth_key is answered "missing auth_hostid".
const char* const kRequiredMembers[] = {"auth_hostid", "auth_key", "auth_hostname", "auth_version"};

// The body as JSON for the log, without the phone's key and the check code; a body that is no JSON object only
// by its length.
QString loggableGrantBody(const std::string& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!document.isObject()) {
        return QStringLiteral("%1 bytes, not a JSON object").arg(body.size());
    }
    QJsonObject object = document.object();
    // Both secrets are taken out of the parsed copy before it becomes text again; a new secret
    // member of the body has to be removed here too, or it reaches the log.
    object.remove(QStringLiteral("auth_key"));
    object.remove(QStringLiteral("check_code"));
    return logText(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The body as a JSON object with every required member a non-empty text; otherwise the body error to answer.
std::optional<QString> bodyError(const std::string& text, QJsonObject& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isObject()) {
        return QStringLiteral("invalid json data");
    }
    body = document.object();
    for (const char* name : kRequiredMembers) {
        // An absent member and an empty one end in the same reply, so grantService can read the
        // required members afterwards without testing them again.
        if (textMember(body, name).value_or(QString()).isEmpty()) {
            return QStringLiteral("missing ") + QLatin1String(name);
        }
    }
    return std::nullopt;
}

} // namespace

Pairing::Pairing(TransServiceHost& host, UserQuestions& questions, LiveClients& live, PhonePushes& pushes)
    : m_host(host), m_userQuestions(questions), m_liveClients(live), m_pushes(pushes)
{
}

// Runs the checks from cheap to costly: session state and protocol version, then the body, then
// admission, which may block on the desktop user. Refusals by the checks set a status, while a
// malformed body gets a JSON reply with code -1. Only a request that passes them all names the
// phone, prepares its folder and emits sigGrantRequest.
void Pairing::grantService(const httplib::Request& request, httplib::Response& response)
{
    // Any host may post a grant, paired phone or not: the log counts a flood of them.
    static ThrottledLog received(QStringLiteral("grant requests"));
    received.info([&request] { return "grantService:recv<[" + loggableGrantBody(request.body) + "]"; });
    if (const int refusal = grantPrecheck(request)) {
        response.status = refusal;
        return;
    }
    QJsonObject body;
    if (const std::optional<QString> error = bodyError(request.body, body)) {
        answerStatusReply(response, QStringLiteral("-1"), *error);
        return;
    }
    if (const std::optional<QString> userName = textMember(body, "user_name")) {
        setPeerUserName(*userName);
    }
    // Kept apart from grant.hostId, which admitByAccount may replace with the cloud peer's id; the
    // fallback for the folder's name needs the id the phone itself sent.
    const QString ownHostId = member(body, "auth_hostid");
    ConnectReq grant{ownHostId, member(body, "auth_key"), member(body, "auth_hostname"), true,
                     QString::fromStdString(request.remote_addr)};
    const std::optional<QString> checkCode = textMember(body, "check_code");
    // The mere presence of check_code chooses the path: an empty code is refused there and does
    // not fall back to the account rules. The AskerWatch temporary lives until the whole
    // expression is done, so it covers the wait for the user's answer.
    const int status = checkCode
                           ? admitByCheckCode(*checkCode)
                           : admitByAccount(body, grant.peerAddress, grant.hostId, grant.viaLan, AskerWatch(request));
    if (status != HttpStatus::Ok) {
        response.status = status;
        return;
    }
    // A name that leaves nothing usable ("..") names the folder after the phone's host id.
    if (!setPhoneName(grant.hostName, ownHostId)) {
        response.status = HttpStatus::ServerError;
        return;
    }
    // Comes after setPhoneName, because the folder goes by the name set there.
    m_pushes.receiveInPhoneFolder();
    RouteJson::answerServerVersion(response);
    emit sigGrantRequest(grant, ConnectRes());
}

int Pairing::grantPrecheck(const httplib::Request& request) const
{
    // A matched phone is refused before anything of the request is looked at.
    if (m_host.sessionStatus() == TransServiceHost::StatusMatched) {
        return HttpStatus::Forbidden;
    }
    return PhoneProtocol::hasProtocolVersion(request.headers) ? 0 : HttpStatus::Unauthorized;
}

int Pairing::admitByCheckCode(const QString& checkCode) const
{
    // The empty code is refused first, so it can never match a session code that is empty as well.
    // The constant-time comparison keeps the reply's timing from telling how much of a guess was
    // right.
    if (checkCode.isEmpty() || !constantTimeEquals(checkCode.toUtf8(), m_host.getCheckCode().toUtf8())) {
        return HttpStatus::ServerError;
    }
    setAccountPairing(false);
    // Asked only after the code matched: a wrong code gets 500 whether or not QR pairing is
    // allowed, and only the right one can get 405.
    return m_host.qrPairingAllowed() ? HttpStatus::Ok : HttpStatus::MethodNotAllowed;
}

// Needs an account signed in on the desktop, then takes one of two rule sets. A request through
// the tunnel is judged by the cloud peer's id and never leads to a question; a local one is judged
// by the id in its body and the LAN mode, and may end in a question to the user.
int Pairing::admitByAccount(const QJsonObject& body, const QString& peerAddress, QString& phoneHostId, bool& viaLan,
                            const AskerWatch& asker)
{
    if (accountUserName().isEmpty()) {
        return HttpStatus::ProxyAuthenticationRequired;
    }
    setAccountPairing(true);
    const std::optional<QString> lan = textMember(body, "lan");
    // Only the tunnel's subnet proves a request through the cloud session; any other gets the local rules.
    if (lan && *lan != QLatin1String("1") && isTunnelSubnetAddress(peerAddress)) {
        viaLan = false;
        // Overwrites the id from the body, so both the lookup below and the grant that is later
        // emitted use the id of the cloud session's peer.
        phoneHostId = peerClientId();
        if (wanDiscovered() == 0) {
            return HttpStatus::NotAcceptable;
        }
        return AccountDevices::instance().contains(phoneHostId) ? HttpStatus::Ok : HttpStatus::NotFound;
    }
    // Mode 0 refuses every local phone with 406. Mode 1 admits the account's own devices and
    // answers others 404. In any other mode the own devices still pass without a question, and a
    // phone not in the list is put to the user.
    const int lanMode = lanDiscovered();
    if (lanMode == 0) {
        return HttpStatus::NotAcceptable;
    }
    if (AccountDevices::instance().contains(phoneHostId)) {
        return HttpStatus::Ok;
    }
    if (lanMode == 1) {
        return HttpStatus::NotFound;
    }
    return askOtherAccount(member(body, "auth_hostname"), member(body, "user_name"), asker);
}

// Blocks the server thread until the user answers, the time runs out or the asker leaves; anything
// but a yes becomes 405. While one question is open a second request gets no ticket and is refused
// at once, without waiting.
int Pairing::askOtherAccount(const QString& phoneName, const QString& userName, const AskerWatch& asker)
{
    UserQuestions& questions = m_userQuestions;
    const std::optional<quint64> ticket = questions.open(UserQuestions::OtherAccount);
    if (!ticket) {
        static ThrottledLog refused(QStringLiteral("grant requests of another account while one waits"));
        refused.info([] { return QStringLiteral("grantService: another account's request is waiting already"); });
        return HttpStatus::MethodNotAllowed;
    }
    // The question is opened before this signal, so that an answer given right away finds it
    // waiting.
    emit sigDifferentTesselIdConnectionRequest(phoneName, userName);
    const std::chrono::milliseconds timeout(DaemonSettings::instance().userAnswerWaitMs());
    return questions.wait(UserQuestions::OtherAccount, *ticket, timeout, asker) ? HttpStatus::Ok
                                                                                : HttpStatus::MethodNotAllowed;
}

// Runs the exchange to its end on the calling worker, and reports under the task's context so that
// the result can be matched to the task.
void Pairing::grantTask(const FileTask& task)
{
    reportGrant(grantAt(m_host.phoneUrl(), task.arg1.toString()), task.context);
}

Pairing::GrantReply Pairing::grantAt(const QString& url, const QString& key)
{
    const QJsonObject body{{QStringLiteral("auth_hostid"), m_host.hostId()},
                           {QStringLiteral("auth_key"), key},
                           {QStringLiteral("auth_hostname"), QSysInfo::machineHostName()}};
    // The key is removed from a copy for the log only; the body that is posted below keeps it.
    QJsonObject logged = body;
    logged.remove(QStringLiteral("auth_key"));
    qInfo().noquote() << "grantTask:" << QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Compact)) << url;

    ClientTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(DaemonSettings::instance().phoneConnectTimeoutMs());
    // Passing m_liveClients enlists the client for as long as it exists, which lets the
    // transport's stop cut off a request that is still waiting for the phone.
    PhoneClient client(url, timeouts, m_host.phonePin(), &m_liveClients);
    const httplib::Headers headers{{"X-KESH-Host", m_host.phoneHostId().toStdString()},
                                   {"X-KESH-Version", PhoneJobLink::kProtocolVersion}};
    const RequestOutcome outcome = client.outcome(
        client.post("/grant", headers, QJsonDocument(body).toJson(QJsonDocument::Indented).toStdString(), "text/json"));
    if (outcome.isRefusal()) {
        qInfo().noquote() << "grantTask: the phone answered" << outcome.code << outcome.info;
    }
    // The pin is read after the post, since the phone presents its certificate only while the
    // connection is made.
    return {outcome, client.presentedPin()};
}

// An interrupted session drops the result only when the pairing went by check code; under account
// pairing it is reported all the same.
void Pairing::reportGrant(const GrantReply& reply, quint64 context)
{
    // The session was ended meanwhile.
    if (m_host.isInterrupted() && !isAccountPairing()) {
        return;
    }
    emit sigGrantResult(ConnectAck{reply.outcome.code, reply.outcome.info, reply.pin}, context);
}

// Sends the grant at once but leaves the report to the caller, who runs the returned function or
// drops it. An empty function means that no reply came from this address; every other outcome
// yields a report.
std::function<void()> Pairing::grantAgain(const QString& address)
{
    const GrantReply reply = grantAt(address, m_host.authKey());
    if (reply.outcome.isNoReply()) {
        return {};
    }
    // The reply is captured by value because it is local to this call, while this must still exist
    // when the function runs. The context is 0, as no task stands behind this grant.
    return [this, reply] { reportGrant(reply, 0); };
}
