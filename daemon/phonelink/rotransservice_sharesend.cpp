// RoTransService: fast transfer to another computer: the peer search, the offer with its repeats, the files of an
// accepted offer and the cancel, with the tunnel ticket given back at every end but an acceptance.
#include "rotransservice.h"

#include "cancelset.h"

#include "httpstatus.h"
#include "resultcodes.h"
#include "reusedclient.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"
#include "utils/filelisting.h"
#include "utils/logtext.h"
#include "utils/peerdirectory.h"
#include "utils/systemreaders.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cmath>
#include <vector>

namespace {

// Text, because it goes into a header. It must not be lower than the receiver's
// kShareProtocolVersion, or hasShareVersion() there refuses the offer, the files and the cancel.
constexpr const char* kShareVersion = "13";
// How often devSearchTask() searches at most before it reports an empty list.
constexpr int kFirstSearchTries = 3;
// Bytes read from the file and handed to the connection at a time, so the records on the wire are full size.
constexpr qint64 kReadBytes = 256 * 1024;
// Progress is checked once per 1,000 blocks of 1,024 bytes sent.
constexpr qint64 kCountedBlockBytes = 1024;
constexpr qint64 kBlocksPerReport = 1000;
constexpr int kTicketWords = 4;

// A fresh share ticket: 128 random bits as 32 hexadecimal digits.
QString newShareTicket()
{
    // Each of the four words gives eight digits, filled with zeros on the left, so 0x1f becomes
    // "0000001f" and the length stays 32. The numbers come from the operating system's generator,
    // because the ticket is what admits the files and the cancel on the other side.
    QString ticket;
    for (int i = 0; i < kTicketWords; ++i) {
        ticket += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    }
    return ticket;
}

// Counts files and not chosen entries: a folder adds as many as are found in it, so an empty one
// adds nothing.
int fileCount(const QStringList& paths)
{
    int count = 0;
    for (const QString& path : paths) {
        count += listFilesRecursively(path).size();
    }
    return count;
}

// httplib::Headers is a multimap: emplace() adds and does not replace, so a name put twice would
// be sent twice.
void putHeader(httplib::Headers& headers, const char* name, const QString& value)
{
    headers.emplace(name, value.toStdString());
}

// The relative folder of a file below a chosen folder: the folder's name, then the folders down to the file.
QString relativeFolder(const QString& folder, const QString& file)
{
    // For the folder "/home/u/pics" and the file "/home/u/pics/old/a.png", mid() skips the folder
    // and its slash and leaves "old/a.png"; without the file name and with the folder's name in
    // front this becomes "pics/old". The folder must come without a slash at its end, and the file
    // must lie below it.
    QStringList parts = file.mid(folder.size() + 1).split(QLatin1Char('/'));
    parts.removeLast();
    parts.prepend(QFileInfo(folder).fileName());
    return parts.join(QLatin1Char('/'));
}

// Rounds up, unlike receivePercent() on the other side: 1 of 1000 bytes gives 1, and 999 of 1000
// already gives 100. The cap is for files that grew after the total was counted.
int sharePercent(quint64 sent, quint64 total)
{
    if (total == 0) {
        return 100;
    }
    return static_cast<int>(std::min<double>(100.0, std::ceil(static_cast<double>(sent) / total * 100.0)));
}

} // namespace

// Makes a client for one request; the transfer limit serves for both reading and writing. The
// client is handed m_liveClients, as the one that sends the files is.
std::unique_ptr<PhoneClient> RoTransService::peerClient(const QString& url, int connectMs, int transferMs)
{
    const std::chrono::milliseconds connect(connectMs);
    const std::chrono::milliseconds transfer(transferMs);
    return std::make_unique<PhoneClient>(url, ClientTimeouts{connect, transfer, transfer}, QByteArray(),
                                         &m_liveClients);
}

// Used by the sending and the receiving half alike, so a listener tells the direction by the code.
void RoTransService::emitShareResult(const char* code, quint64 taskId, int progress, quint64 context)
{
    emit sigTransferResult(progressResultOf(QLatin1String(code), QString(), taskId, progress), context);
}

// The ticket is the task id as text. removeTicket() tells whether it was still held, so the tunnel
// is stopped and the signal sent once, even when several ends of one share come here.
void RoTransService::releaseN2nTicket(const QString& hostId, const QString& ticket)
{
    if (m_peers.removeTicket(ticket)) {
        m_peers.stopPeerN2n(hostId);
        emit sigN2nTicketReleased();
    }
}

// Searches in two phases: a few tries for a first list, which is sent even when it is empty, and
// then updates until m_searching is cleared or the time limit has passed.
void RoTransService::devSearchTask(const FileTask&)
{
    m_searching = true;
    m_peers.clearPeers();
    int count = 0;
    QString devices;
    for (int i = 0; i < kFirstSearchTries && count == 0; ++i) {
        devices = m_peers.searchPeers(count, true);
    }
    emit sigDevList(devices);
    if (count == 0) {
        return;
    }
    QElapsedTimer running;
    running.start();
    // A first list with peers is followed by at least one update. The limit is tested after a
    // search, not during it, so the run can last longer by one search.
    do {
        emit sigDevListUpdate(m_peers.searchPeers(count, false));
    } while (m_searching && running.elapsed() < DaemonSettings::instance().peerSearchLimitMs());
    m_searching = false;
}

// Offers again as long as offerShare() asks for it. The return value is true in every case; how
// the offer went is told by signals.
bool RoTransService::zidedurEdedeCommitTask(const FileTask& task)
{
    const QString n2nTicket = QString::number(task.taskId);
    const std::chrono::milliseconds retryDelay(DaemonSettings::instance().shareRetryDelayMs());
    while (offerShare(task, n2nTicket)) {
        // When m_stop cuts the pause short there is no next round, so the ticket that retryOffer()
        // kept for it has to be given back here.
        if (!m_stop.pause(retryDelay)) {
            m_shareOffers.endRetries(task.taskId);
            releaseN2nTicket(task.arg3.toString(), n2nTicket);
            break;
        }
    }
    return true;
}

// Makes one offer and blocks until the peer's user has answered or the time is up. True comes only
// through retryOffer() and means that the caller should wait and offer again; false means that the
// offer has ended, well or badly.
bool RoTransService::offerShare(const FileTask& task, const QString& n2nTicket)
{
    const QString hostId = task.arg3.toString();
    QString url;
    if (!m_peers.resolvePeerUrl(hostId, url, n2nTicket, true)) {
        releaseN2nTicket(hostId, n2nTicket);
        // take() reads and clears the cancel flag. A cancelled task ends without a failure signal;
        // the same test follows the other slow steps, since a cancel may come during any of them.
        if (!m_cancels.take(task.taskId)) {
            qInfo() << "Fast Trans: Get Peer Ip Error";
            emit sigQuiklyShareCommitResult(false, task.taskId, task.arg1.toStringList(), task.context, QString());
        }
        return false;
    }
    qInfo().noquote() << "Fast Trans: Peer Ip: " + url;
    // Each attempt gets its own ticket, and begin() stores it under the task id, where
    // zidedurEdedeTask() and the cancel find it.
    const QString ticket = newShareTicket();
    m_shareOffers.begin(task.taskId, ticket);
    // Looked at after begin() on purpose: zidedurEdedeRecvCancelTask() does not contact the peer
    // for an offer that has not begun, so a cancel up to that point has left nothing but this
    // flag.
    if (m_cancels.take(task.taskId)) {
        releaseN2nTicket(hostId, n2nTicket);
        return false;
    }
    httplib::Headers headers;
    putHeader(headers, "ZidedurEdede-Ticket", ticket);
    putHeader(headers, "ZidedurEdede-Version", QLatin1String(kShareVersion));
    putHeader(headers, "ZidedurEdede-Devname", QHostInfo::localHostName());
    // This number is passed on from the task and goes to the receiver's prompt, while FileNum
    // below is counted here with the folders opened up and goes into the receiver's receipt.
    putHeader(headers, "ZidedurEdede-FileNumPc", QString::number(task.arg2.toString().toInt()));
    putHeader(headers, "ZidedurEdede-FileNum", QString::number(fileCount(task.arg1.toStringList())));
    putHeader(headers, "ZidedurEdede-Taskid", QString::number(task.taskId));
    putHeader(headers, "tesselid", accountUserName());
    QString top;
    QString bottom;
    int filesType = 0;
    makeSharePreviews(task.arg1.toStringList(), top, bottom, filesType);
    const httplib::Params form{{"filesType", std::to_string(filesType)},
                               {"base64Top", top.toStdString()},
                               {"base64Bottom", bottom.toStdString()}};
    const DaemonSettings& settings = DaemonSettings::instance();
    // One second longer than the answer wait, so that a peer with the same setting can still reply
    // to an offer its user left unanswered before this side gives up.
    const auto client = peerClient(url, settings.shareConnectTimeoutMs(), settings.userAnswerWaitMs() + 1000);
    const httplib::Result reply = client->post("/zidedurededecommit", headers, form);
    // Without any reply the offer ends with a transfer result and not with a commit result, as the
    // peer has decided nothing.
    if (!reply) {
        client->outcome(reply);
        releaseN2nTicket(hostId, n2nTicket);
        qInfo() << "Fast Trans: Commit Request No Response;";
        m_shareOffers.endRetries(task.taskId);
        emitShareResult(ResultCode::ShareSendFailed, task.taskId);
        return false;
    }
    // Tested before endRetries(), because the retry window runs across the attempts and must not
    // be closed while another one may follow.
    if (reply->status == HttpStatus::Locked) {
        return retryOffer(task, n2nTicket);
    }
    m_shareOffers.endRetries(task.taskId);
    if (reply->status == HttpStatus::Ok) {
        takeOfferReply(task, n2nTicket, ticket, QByteArray::fromStdString(reply->body));
        return false;
    }
    // What arrives here is a refusal, such as Forbidden from admitOffer() or the server error that
    // stands when the user gave no answer.
    releaseN2nTicket(hostId, n2nTicket);
    qInfo() << "Fast Trans: Commit Http Response Unkown Status:" << reply->status;
    if (!m_cancels.take(task.taskId)) {
        emit sigQuiklyShareCommitResult(false, task.taskId, task.arg1.toStringList(), task.context, hostId);
    }
    return false;
}

// Takes the offer as accepted only if the body is JSON with the result "true" and the ticket of
// this very attempt, so the reply to an earlier attempt does not match.
void RoTransService::takeOfferReply(const FileTask& task, const QString& n2nTicket, const QString& ticket,
                                    const QByteArray& body)
{
    const QString hostId = task.arg3.toString();
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // The body holds the ticket: only its result goes to the log.
    qInfo().noquote() << "Fast Trans: Commit Http Request Response:"
                      << logText(answer.value(QLatin1String("result")).toString());
    // Parsing raises no error: a body that is no JSON object leaves answer empty, so missing
    // becomes "missing ticket" and the log says "invalid json data".
    const QString missing = !answer.contains(QLatin1String("ticket"))   ? QStringLiteral("missing ticket")
                            : !answer.contains(QLatin1String("result")) ? QStringLiteral("missing result")
                                                                        : QString();
    if (!missing.isEmpty()) {
        qInfo().noquote() << "Fast Trans: Commit Http Request Catch Exception:"
                          << (answer.isEmpty() ? QStringLiteral("invalid json data") : missing);
    }
    // A cancel made during the wait outweighs even an acceptance: the tunnel ticket goes back and
    // no commit result is emitted.
    if (m_cancels.take(task.taskId)) {
        releaseN2nTicket(hostId, n2nTicket);
        return;
    }
    const bool accepted = missing.isEmpty() &&
                          answer.value(QLatin1String("result")).toString() == QLatin1String("true") &&
                          answer.value(QLatin1String("ticket")).toString() == ticket;
    // After an acceptance the ticket stays held, because zidedurEdedeTask() still needs the tunnel
    // for the files and gives it back itself.
    if (!accepted) {
        releaseN2nTicket(hostId, n2nTicket);
    }
    emit sigQuiklyShareCommitResult(accepted, task.taskId, task.arg1.toStringList(), task.context, hostId);
}

// Decides after a Locked reply whether there is another round. Once keepRetrying() finds the
// window used up, the offer ends as refused.
bool RoTransService::retryOffer(const FileTask& task, const QString& n2nTicket)
{
    qInfo() << "Fast Trans: Commit Http Request NetWork Error";
    if (m_cancels.take(task.taskId)) {
        releaseN2nTicket(task.arg3.toString(), n2nTicket);
        return false;
    }
    if (m_shareOffers.keepRetrying(task.taskId, QDateTime::currentMSecsSinceEpoch(),
                                   DaemonSettings::instance().shareRetryWindowMs())) {
        // The tunnel ticket stays held for the next round.
        return true;
    }
    releaseN2nTicket(task.arg3.toString(), n2nTicket);
    emitShareResult(ResultCode::ShareRefused, task.taskId);
    return false;
}

// Sends the files of an accepted offer one by one, with the ticket that offerShare() stored. The
// first file that fails ends the share. total, sent and blocks run on from file to file, so the
// percents describe the whole share.
bool RoTransService::zidedurEdedeTask(const FileTask& task)
{
    const QString n2nTicket = QString::number(task.taskId);
    const QString ticket = m_shareOffers.ticket(task.taskId);
    if (ticket.isEmpty()) {
        releaseN2nTicket(task.arg3.toString(), n2nTicket);
        emitShareResult(ResultCode::ShareSendFailed, task.taskId);
        return false;
    }
    if (m_cancels.take(task.taskId)) {
        releaseN2nTicket(task.arg3.toString(), n2nTicket);
        return false;
    }
    const QStringList paths = task.arg1.toStringList();
    // Added up before the first file goes out, because each request states the total. A size is
    // kept from going below 0 before it becomes unsigned.
    quint64 total = 0;
    for (const QString& path : paths) {
        for (const QString& file : listFilesRecursively(path)) {
            total += static_cast<quint64>(std::max<qint64>(0, QFileInfo(file).size()));
        }
    }
    quint64 sent = 0;
    qint64 blocks = 0;
    // The peer runs this daemon: the files follow one another on a kept connection.
    ReusedClient client(true);
    for (const QString& path : paths) {
        qInfo().noquote() << "zideduredede current file: " + path;
        const bool isFolder = QFileInfo(path).isDir();
        for (const QString& file : listFilesRecursively(path)) {
            const QString folder = isFolder ? relativeFolder(path, file) : QString();
            // The task is narrowed to one file: arg1 is now its path and arg2 its folder on the
            // other side, empty for a file chosen on its own. The peer's id in arg3 is passed
            // through.
            const FileTask item{task.taskId, task.type, file, folder, task.context, task.arg3};
            if (!zidedurEdedeBatchFile(item, total, sent, blocks, ticket, client)) {
                releaseN2nTicket(task.arg3.toString(), n2nTicket);
                return false;
            }
        }
    }
    // A share of fewer than 1,000 blocks crosses no reporting step, so without this line it would
    // never show progress.
    emitShareResult(ResultCode::ShareSendProgress, task.taskId, 100);
    emitShareResult(ResultCode::ShareSent, task.taskId, 0, task.context);
    // Every file and a cancel need the ticket, so it is dropped only after the last file.
    m_shareOffers.forgetTicket(task.taskId);
    releaseN2nTicket(task.arg3.toString(), n2nTicket);
    return true;
}

// Sends one file as the body of one request. sent and blocks are read and advanced here, so they
// must be the same variables for all files of the share. False ends the whole share.
bool RoTransService::zidedurEdedeBatchFile(const FileTask& file, quint64& total, quint64& sent, qint64& blocks,
                                           const QString& ticket, ReusedClient& client)
{
    const QString path = file.arg1.toString();
    const QString hostId = file.arg3.toString();
    // A cancelled share ends in silence and uses the flag up; another failure is reported. The
    // body callback only looks at the flag with contains(), so that it is still there for this
    // take().
    const auto fail = [this, &file] {
        if (!m_cancels.take(file.taskId)) {
            emitShareResult(ResultCode::ShareSendFailed, file.taskId);
        }
        return false;
    };
    QString url;
    QFile source(path);
    if (!QFileInfo(path).isFile()) {
        qInfo().noquote() << "file: " + QFileInfo(path).path() + " is not exist";
        return fail();
    }
    if (!m_peers.resolvePeerUrl(hostId, url, QString::number(file.taskId), false)) {
        return fail();
    }
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qInfo().noquote() << "open file error: " + source.errorString() + "  file path: " + path;
        return fail();
    }
    // The size at opening fixes both the header and the length of the body; what is added to the
    // file later is not sent.
    const qint64 size = source.size();
    httplib::Headers headers;
    putHeader(headers, "ZidedurEdede-Ticket", ticket);
    putHeader(headers, "ZidedurEdede-Version", QLatin1String(kShareVersion));
    // Encoded here and decoded by the receiver before it checks the name.
    putHeader(headers, "ZidedurEdede-Filename", percentEncodeUtf8(QFileInfo(path).fileName()));
    putHeader(headers, "ZidedurEdede-Devname", QHostInfo::localHostName());
    putHeader(headers, "ZidedurEdede-FILEDIR", file.arg2.toString());
    putHeader(headers, "ZidedurEdede-Taskid", QString::number(file.taskId));
    putHeader(headers, "ZidedurEdede-Totalsize", QString::number(total));
    putHeader(headers, "ZidedurEdede-Cursize", QString::number(size));
    // The bytes of the files before this one; the receiver adds what it has got of this file to
    // work out the percent of the share.
    putHeader(headers, "ZidedurEdede-Sendsize", QString::number(sent));
    int lastPercent = 0;
    // No larger than the file needs, and at least one byte for an empty file.
    std::vector<char> buffer(static_cast<size_t>(std::min(kReadBytes, std::max<qint64>(size, 1))));
    // httplib calls this until the announced size is written; false breaks the request off.
    const auto produce = [&](size_t offset, size_t, httplib::DataSink& sink) {
        if (m_cancels.contains(file.taskId)) {
            return false;
        }
        // offset is what has been written already, so the last block is cut to fit: a file of
        // 300,000 bytes goes as 262,144 and 37,856.
        const qint64 wanted = std::min<qint64>(qint64(buffer.size()), size - static_cast<qint64>(offset));
        const qint64 read = source.read(buffer.data(), wanted);
        // read is 0 when the file has become shorter than its announced size; going on would ask
        // for the same missing bytes for ever.
        if (read <= 0 || !sink.write(buffer.data(), static_cast<size_t>(read))) {
            return false;
        }
        sent += static_cast<quint64>(read);
        const qint64 blocksBefore = blocks;
        // Rounded up for each read: 262,144 bytes are 256 blocks, and a file of 1 byte counts as
        // one. The fourth full read takes blocks from 768 to 1,024 and so crosses the mark at
        // 1,000.
        blocks += (read + kCountedBlockBytes - 1) / kCountedBlockBytes;
        if (blocks / kBlocksPerReport > blocksBefore / kBlocksPerReport) {
            const int percent = sharePercent(sent, total);
            // Holds back repeats within this file only, as lastPercent begins at 0 again with the
            // next one.
            if (percent > lastPercent) {
                lastPercent = percent;
                emitShareResult(ResultCode::ShareSendProgress, file.taskId, percent);
            }
        }
        return true;
    };
    const std::chrono::milliseconds timeout(DaemonSettings::instance().shareFileTimeoutMs());
    PhoneClient& peer = client.to(url, QByteArray(), {timeout, timeout, timeout}, &m_liveClients);
    const httplib::Result reply =
        peer.post("/zideduredederecv", headers, static_cast<size_t>(size), produce, "application/octet-stream");
    source.close();
    if (peer.outcome(reply).code != 0) {
        return fail();
    }
    return true;
}

// Tells the peer that the share is cancelled; canceUploadTask() sets the local flag afterwards. An
// offer that has not begun is unknown to the peer, so the flag is enough for it.
bool RoTransService::zidedurEdedeRecvCancelTask(const FileTask& task)
{
    if (!m_shareOffers.hasBegun(task.taskId)) {
        return true;
    }
    QString url;
    if (!m_peers.resolvePeerUrl(task.arg3.toString(), url, QString::number(task.taskId), false)) {
        emitShareResult(ResultCode::ShareSendFailed, task.taskId);
        return false;
    }
    httplib::Headers headers;
    const QString ticket = m_shareOffers.ticket(task.taskId);
    // The ticket is forgotten once all files are sent; the request then goes out without this
    // header.
    if (!ticket.isEmpty()) {
        putHeader(headers, "ZidedurEdede-Ticket", ticket);
    }
    putHeader(headers, "ZidedurEdede-Version", QLatin1String(kShareVersion));
    putHeader(headers, "ZidedurEdede-Taskid", QString::number(task.taskId));
    const int timeout = DaemonSettings::instance().shareCancelTimeoutMs();
    const auto client = peerClient(url, timeout, timeout);
    const httplib::Result reply = client->get("/zideduredederecvcancel", headers);
    // Only a missing reply is a failure here. An answer with an error status still leads to the
    // cancelled result.
    if (!reply) {
        client->outcome(reply);
        return false;
    }
    emitShareResult(ResultCode::ShareSendCancelled, task.taskId);
    return true;
}
