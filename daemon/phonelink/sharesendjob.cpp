// ShareSendJob: the offer with its repeats, the files of an accepted offer and the cancel, each with the tunnel
// ticket given back where the share ends.
#include "sharesendjob.h"

#include "httpstatus.h"
#include "phoneclient.h"
#include "phoneprotocol.h"
#include "resultcodes.h"
#include "shareoffers.h"
#include "utils/daemonsettings.h"
#include "utils/filelisting.h"
#include "utils/logtext.h"
#include "utils/peerdirectory.h"
#include "utils/systemreaders.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cmath>
#include <vector>

namespace {

// Carries a share from offer to last file over HTTP. The offer posts a fresh ticket and is
// repeated while the peer answers Locked; an accepted one leaves its ticket in the offers record,
// where a later job's send reads it and streams the files in turn. A cancel runs as a job of its
// own and tells the peer only if that record shows a begun offer. The share ticket proves the
// offer to the peer, while the tunnel ticket, the task id as text, is held from address lookup
// until the share ends.
constexpr const char* kShareVersion = "13";
// Bytes read from the file and handed to the connection at a time, so the records on the wire are full size.
constexpr qint64 kReadBytes = 256 * 1024;
// Progress is checked once per 1,000 blocks of 1,024 bytes sent.
constexpr qint64 kCountedBlockBytes = 1024;
// Crossing is what counts: 256 KiB reads add 256 blocks each, so the fourth read, going from 768
// to 1,024, causes the first check.
constexpr qint64 kBlocksPerReport = 1000;
constexpr int kTicketWords = 4;

// A fresh share ticket: 128 random bits as 32 hexadecimal digits.
QString newShareTicket()
{
    QString ticket;
    for (int i = 0; i < kTicketWords; ++i) {
        // Zero padding keeps each word at eight digits: 0x2a becomes "0000002a". Without it the
        // ticket's length would vary.
        ticket += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    }
    return ticket;
}

int fileCount(const QStringList& paths)
{
    int count = 0;
    for (const QString& path : paths) {
        count += listFilesRecursively(path).size();
    }
    return count;
}

void putHeader(httplib::Headers& headers, const char* name, const QString& value)
{
    headers.emplace(name, value.toStdString());
}

// The relative folder of a file below a chosen folder: the folder's name, then the folders down to the file.
QString relativeFolder(const QString& folder, const QString& file)
{
    // For folder "/home/u/pics" and file "/home/u/pics/a/b.png" this leaves "a/b.png", and the
    // result is "pics/a". The folder must come without a trailing slash, since exactly one
    // separator is skipped.
    QStringList parts = file.mid(folder.size() + 1).split(QLatin1Char('/'));
    parts.removeLast();
    parts.prepend(QFileInfo(folder).fileName());
    return parts.join(QLatin1Char('/'));
}

int sharePercent(quint64 sent, quint64 total)
{
    // A share of empty files only has nothing to divide by and counts as complete.
    if (total == 0) {
        return 100;
    }
    // Rounds up, so 1 byte of 1,000 already shows 1 percent. The cap holds when files grew after
    // the total was taken.
    return static_cast<int>(std::min<double>(100.0, std::ceil(static_cast<double>(sent) / total * 100.0)));
}

ClientTimeouts timeoutsOf(int connectMs, int transferMs)
{
    const std::chrono::milliseconds transfer(transferMs);
    return {std::chrono::milliseconds(connectMs), transfer, transfer};
}

} // namespace

ShareSendJob::ShareSendJob(JobLink& link, const FileTask& task, PeerDirectory& peers, ShareOffers& offers,
                           ReusedClient* client)
    : TransferJob(link, task, client), m_peers(peers), m_offers(offers), m_hostId(task.arg3.toString()),
      m_n2nTicket(QString::number(task.taskId))
{
    ignorePhoneSession();
}

void ShareSendJob::releaseTicket()
{
    // The tunnel is stopped and the release signalled only when the directory really removed the
    // ticket, so the ends of a share can call this without knowing whether one is held.
    if (m_peers.removeTicket(m_n2nTicket)) {
        m_peers.stopPeerN2n(m_hostId, jobStop());
        emit sigN2nTicketReleased();
    }
}

void ShareSendJob::offer()
{
    const std::chrono::milliseconds retryDelay(DaemonSettings::instance().shareRetryDelayMs());
    while (offerOnce()) {
        // A pause cut short ends the repeats without a result signal; the retry record and the
        // tunnel ticket still have to go.
        if (!pause(retryDelay)) {
            m_offers.endRetries(task().taskId);
            releaseTicket();
            break;
        }
    }
}

// Returns true only when the peer answered Locked and the retry window is still open. Every other
// end has given its result or was a cancel, and offer() must not repeat it.
bool ShareSendJob::offerOnce()
{
    const quint64 taskId = task().taskId;
    QString url;
    if (!m_peers.resolvePeerUrl(m_hostId, url, m_n2nTicket, true, jobStop())) {
        releaseTicket();
        if (!takeCancel()) {
            qInfo() << "Fast Trans: Get Peer Ip Error";
            // The host id is left empty here because no address was found; the later failures pass
            // it.
            emit sigQuiklyShareCommitResult(false, taskId, task().arg1.toStringList(), task().context, QString());
        }
        return false;
    }
    qInfo().noquote() << "Fast Trans: Peer Ip: " + url;
    const QString ticket = newShareTicket();
    // Recorded before the cancel check: a cancel job that runs from now on finds the offer begun
    // and tells the peer, and one taken just below ends it before anything is sent. Each repeat
    // records a new ticket over the task's id.
    m_offers.begin(taskId, ticket);
    if (takeCancel()) {
        releaseTicket();
        return false;
    }
    httplib::Headers headers;
    putHeader(headers, "ZidedurEdede-Ticket", ticket);
    putHeader(headers, "ZidedurEdede-Version", QLatin1String(kShareVersion));
    putHeader(headers, "ZidedurEdede-Devname", QHostInfo::localHostName());
    // Text that is no number is sent as 0. This is the count given with the task, while the next
    // header counts the files found below the chosen paths.
    putHeader(headers, "ZidedurEdede-FileNumPc", QString::number(task().arg2.toString().toInt()));
    putHeader(headers, "ZidedurEdede-FileNum", QString::number(fileCount(task().arg1.toStringList())));
    putHeader(headers, "ZidedurEdede-Taskid", QString::number(taskId));
    putHeader(headers, "tesselid", accountUserName());
    QString top;
    QString bottom;
    int filesType = 0;
    makeSharePreviews(task().arg1.toStringList(), top, bottom, filesType);
    const httplib::Params form{{"filesType", std::to_string(filesType)},
                               {"base64Top", top.toStdString()},
                               {"base64Bottom", bottom.toStdString()}};
    const DaemonSettings& settings = DaemonSettings::instance();
    // The reply comes only after the peer's user has decided, so the transfer timeout is the
    // answer wait plus one second. A shorter one would drop an offer still on the user's screen.
    PhoneClient& client =
        peerClient(url, timeoutsOf(settings.shareConnectTimeoutMs(), settings.userAnswerWaitMs() + 1000));
    const httplib::Result reply = client.post("/zidedurededecommit", headers, form);
    if (!reply) {
        client.outcome(reply);
        releaseTicket();
        qInfo() << "Fast Trans: Commit Request No Response;";
        m_offers.endRetries(taskId);
        emitProgress(ResultCode::ShareSendFailed);
        return false;
    }
    // Tested before the retry record is ended, because retryOffer needs that record to measure the
    // window across repeats.
    if (reply->status == HttpStatus::Locked) {
        return retryOffer();
    }
    m_offers.endRetries(taskId);
    if (reply->status == HttpStatus::Ok) {
        takeOfferReply(ticket, QByteArray::fromStdString(reply->body));
        return false;
    }
    releaseTicket();
    qInfo() << "Fast Trans: Commit Http Response Unkown Status:" << reply->status;
    if (!takeCancel()) {
        emit sigQuiklyShareCommitResult(false, taskId, task().arg1.toStringList(), task().context, m_hostId);
    }
    return false;
}

void ShareSendJob::takeOfferReply(const QString& ticket, const QByteArray& body)
{
    // A body that is no JSON object gives an empty one, so it fails the checks below like a body
    // with missing fields.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // The body holds the ticket: only its result goes to the log.
    qInfo().noquote() << "Fast Trans: Commit Http Request Response:"
                      << logText(answer.value(QLatin1String("result")).toString());
    const QString missing = !answer.contains(QLatin1String("ticket"))   ? QStringLiteral("missing ticket")
                            : !answer.contains(QLatin1String("result")) ? QStringLiteral("missing result")
                                                                        : QString();
    if (!missing.isEmpty()) {
        qInfo().noquote() << "Fast Trans: Commit Http Request Catch Exception:"
                          << (answer.isEmpty() ? QStringLiteral("invalid json data") : missing);
    }
    // The user may have cancelled while the peer was deciding; the cancel then wins even over an
    // acceptance, and no result is signalled.
    if (takeCancel()) {
        releaseTicket();
        return;
    }
    // The result must be the string "true": a JSON boolean reads as empty text here and counts as
    // a refusal. The ticket must be the one of this very attempt.
    const bool accepted = missing.isEmpty() &&
                          answer.value(QLatin1String("result")).toString() == QLatin1String("true") &&
                          answer.value(QLatin1String("ticket")).toString() == ticket;
    // An accepted offer keeps the tunnel ticket, since send() still needs the peer's address for
    // the files.
    if (!accepted) {
        releaseTicket();
    }
    emit sigQuiklyShareCommitResult(accepted, task().taskId, task().arg1.toStringList(), task().context, m_hostId);
}

bool ShareSendJob::retryOffer()
{
    qInfo() << "Fast Trans: Commit Http Request NetWork Error";
    if (takeCancel()) {
        releaseTicket();
        return false;
    }
    // Once the window is over, the peer's repeated Locked is reported as a refusal.
    if (m_offers.keepRetrying(task().taskId, QDateTime::currentMSecsSinceEpoch(),
                              DaemonSettings::instance().shareRetryWindowMs())) {
        return true;
    }
    releaseTicket();
    emitProgress(ResultCode::ShareRefused);
    return false;
}

bool ShareSendJob::send()
{
    const QString ticket = m_offers.ticket(task().taskId);
    // Without a ticket from an earlier offer there is nothing the peer could match the files to,
    // so no file is sent.
    if (ticket.isEmpty()) {
        releaseTicket();
        emitProgress(ResultCode::ShareSendFailed);
        return false;
    }
    if (takeCancel()) {
        releaseTicket();
        return false;
    }
    const QStringList paths = task().arg1.toStringList();
    // Summed before the first file goes out, because each file's headers carry the total of the
    // whole share.
    quint64 total = 0;
    for (const QString& path : paths) {
        for (const QString& file : listFilesRecursively(path)) {
            total += static_cast<quint64>(std::max<qint64>(0, QFileInfo(file).size()));
        }
    }
    // Both counters run on across files: many small files together reach a progress check, and the
    // percentage is that of the share.
    quint64 sent = 0;
    qint64 blocks = 0;
    for (const QString& path : paths) {
        qInfo().noquote() << "zideduredede current file: " + path;
        const bool isFolder = QFileInfo(path).isDir();
        for (const QString& file : listFilesRecursively(path)) {
            // A file chosen by itself has no folder, while one from a chosen folder carries that
            // folder's name and the path below it.
            const QString folder = isFolder ? relativeFolder(path, file) : QString();
            // sendFile has already reported the failure or taken the cancel, so only the tunnel
            // ticket is left to give back.
            if (!sendFile(file, folder, total, sent, blocks, ticket)) {
                releaseTicket();
                return false;
            }
        }
    }
    // Sent explicitly, since a share under 1,000 blocks never reaches a check while it is sent.
    emitProgress(ResultCode::ShareSendProgress, 100);
    emitProgress(ResultCode::ShareSent, 0, task().context);
    m_offers.forgetTicket(task().taskId);
    releaseTicket();
    return true;
}

bool ShareSendJob::failFile()
{
    // A cancelled share is not reported as failed. The fixed false lets callers return this call
    // directly.
    if (!takeCancel()) {
        emitProgress(ResultCode::ShareSendFailed);
    }
    return false;
}

bool ShareSendJob::sendFile(const QString& path, const QString& folder, quint64 total, quint64& sent, qint64& blocks,
                            const QString& ticket)
{
    QString url;
    QFile source(path);
    // The file was listed earlier and may have gone since, or no longer be a regular file.
    if (!QFileInfo(path).isFile()) {
        qInfo().noquote() << "file: " + QFileInfo(path).path() + " is not exist";
        return failFile();
    }
    if (!m_peers.resolvePeerUrl(m_hostId, url, m_n2nTicket, false, jobStop())) {
        return failFile();
    }
    // Unbuffered, because the reads below are already large and go straight into the job's own
    // buffer.
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qInfo().noquote() << "open file error: " + source.errorString() + "  file path: " + path;
        return failFile();
    }
    // Fixed here as the promised body length. A file that grows is cut at this size, and one that
    // shrinks makes a read come up empty, which aborts the request.
    const qint64 size = source.size();
    httplib::Headers headers;
    putHeader(headers, "ZidedurEdede-Ticket", ticket);
    putHeader(headers, "ZidedurEdede-Version", QLatin1String(kShareVersion));
    putHeader(headers, "ZidedurEdede-Filename", PhoneProtocol::percentEncodeUtf8(QFileInfo(path).fileName()));
    putHeader(headers, "ZidedurEdede-Devname", QHostInfo::localHostName());
    putHeader(headers, "ZidedurEdede-FILEDIR", folder);
    putHeader(headers, "ZidedurEdede-Taskid", m_n2nTicket);
    putHeader(headers, "ZidedurEdede-Totalsize", QString::number(total));
    putHeader(headers, "ZidedurEdede-Cursize", QString::number(size));
    // The bytes of the share sent before this file; the value is taken now, before the producer
    // adds to it.
    putHeader(headers, "ZidedurEdede-Sendsize", QString::number(sent));
    int lastPercent = 0;
    // No larger than the file needs, and at least one byte so that an empty file still has a valid
    // buffer.
    std::vector<char> buffer(static_cast<size_t>(std::min(kReadBytes, std::max<qint64>(size, 1))));
    // Called again for each block, with offset as the bytes of this file already written. A file
    // of 600,000 bytes goes out as 262,144, 262,144 and 75,712. Returning false breaks off the
    // request, which then fails at the outcome check.
    const auto produce = [&](size_t offset, size_t, httplib::DataSink& sink) {
        if (stopReason() != Stop::None) {
            return false;
        }
        const qint64 wanted = std::min<qint64>(qint64(buffer.size()), size - static_cast<qint64>(offset));
        const qint64 read = source.read(buffer.data(), wanted);
        if (read <= 0 || !sink.write(buffer.data(), static_cast<size_t>(read))) {
            return false;
        }
        sent += static_cast<quint64>(read);
        const qint64 blocksBefore = blocks;
        // Rounded up per read, so the 75,712 bytes of a last read count as 74 blocks and a
        // one-byte file as one.
        blocks += (read + kCountedBlockBytes - 1) / kCountedBlockBytes;
        if (blocks / kBlocksPerReport > blocksBefore / kBlocksPerReport) {
            const int percent = sharePercent(sent, total);
            // In a large share many checks fall on the same percentage; only a rise within this
            // file is reported.
            if (percent > lastPercent) {
                lastPercent = percent;
                emitProgress(ResultCode::ShareSendProgress, percent);
            }
        }
        return true;
    };
    const int timeout = DaemonSettings::instance().shareFileTimeoutMs();
    PhoneClient& peer = peerClient(url, timeoutsOf(timeout, timeout));
    const httplib::Result reply =
        peer.post("/zideduredederecv", headers, static_cast<size_t>(size), produce, "application/octet-stream");
    source.close();
    if (peer.outcome(reply).code != 0) {
        return failFile();
    }
    return true;
}

bool ShareSendJob::cancel()
{
    // Nothing reached the peer yet, so there is nobody to tell and the cancel counts as done.
    if (!m_offers.hasBegun(task().taskId)) {
        return true;
    }
    QString url;
    if (!m_peers.resolvePeerUrl(m_hostId, url, m_n2nTicket, false, jobStop())) {
        emitProgress(ResultCode::ShareSendFailed);
        return false;
    }
    httplib::Headers headers;
    const QString ticket = m_offers.ticket(task().taskId);
    // The ticket may be gone from the record; the task id below still names the share to the peer.
    if (!ticket.isEmpty()) {
        putHeader(headers, "ZidedurEdede-Ticket", ticket);
    }
    putHeader(headers, "ZidedurEdede-Version", QLatin1String(kShareVersion));
    putHeader(headers, "ZidedurEdede-Taskid", m_n2nTicket);
    const int timeout = DaemonSettings::instance().shareCancelTimeoutMs();
    PhoneClient& client = peerClient(url, timeoutsOf(timeout, timeout));
    const httplib::Result reply = client.get("/zideduredederecvcancel", headers);
    // Only a missing reply counts as failure here; the status of a reply is not looked at.
    if (!reply) {
        client.outcome(reply);
        return false;
    }
    emitProgress(ResultCode::ShareSendCancelled);
    return true;
}
