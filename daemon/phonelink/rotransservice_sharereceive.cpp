// RoTransService: fast transfer from another computer: the offer waiting for the user's answer, the files of an
// accepted share written below the chosen folder, and the sender's cancel.
#include "rotransservice.h"

#include "cancelset.h"

#include "httpstatus.h"
#include "incomingfile.h"
#include "phoneserver.h"
#include "resultcodes.h"
#include "routejson.h"
#include "shareanswers.h"
#include "sharereceipts.h"
#include "utils/accountdevices.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/peerdirectory.h"
#include "utils/systemreaders.h"
#include "zarn/widget/yvdesktopservices.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cmath>

namespace {

// The lowest version that a request may state; hasShareVersion() compares with >=, so a newer
// sender passes too.
constexpr int kShareProtocolVersion = 13;
// The status of a file whose body broke off.
constexpr int kStatusBrokenOff = 600;
// Progress is reported once per 1,000 blocks of 1,024 bytes, and the cancel flag looked at as often.
constexpr quint64 kReportBytes = 1000 * 1024;

using RouteJson::headerText;

// The share id of a request as decimal text, with its value; "" for an id that is no positive number.
QString shareId(const httplib::Request& request, quint64& id)
{
    // A plain 0 is refused like text that is no number, so callers test one thing, the empty text.
    // The id is written anew from its value, so "007" and "7" give the same key "7" for the
    // receipts.
    bool isNumber = false;
    id = headerText(request, "ZidedurEdede-Taskid").toULongLong(&isNumber);
    return isNumber && id != 0 ? QString::number(id) : QString();
}

// Text that is no number converts to 0 and so counts as too old.
bool hasShareVersion(const httplib::Request& request)
{
    return headerText(request, "ZidedurEdede-Version").toInt() >= kShareProtocolVersion;
}

// A name from the peer that stays one plain entry of its folder.
bool isSafeName(const QString& name)
{
    // A name that receivedFileName() would have to alter is refused, not repaired, so the name in
    // use is exactly the one that was sent.
    return !name.isEmpty() && receivedFileName(name) == name;
}

// The components of a relative folder; nothing when one of them is unsafe.
std::optional<QStringList> safeFolders(const QString& folder)
{
    // A file sent on its own has no folder. The empty list is a valid answer here and differs from
    // nullopt, which makes the caller refuse the file.
    if (folder.isEmpty()) {
        return QStringList();
    }
    // split() keeps empty parts, so "a//b", "/a" and "a/" each hold an empty name, and
    // isSafeName() turns them down.
    const QStringList parts = folder.split(QLatin1Char('/'));
    if (!std::all_of(parts.cbegin(), parts.cend(), isSafeName)) {
        return std::nullopt;
    }
    return parts;
}

// Makes the folder unless it is there; false when it cannot be made or something else than a folder (a link
// included) is there.
bool makeRealFolder(const QString& path)
{
    // lstat() looks at a link itself and does not follow it; with stat() a link to a folder would
    // pass as a folder, and the files would land wherever it points.
    struct stat status = {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::lstat(encoded.constData(), &status) != 0) {
        // mkdir() makes one level only, so the parent has to exist, and it fails if something else
        // took the path since the lstat() call.
        return ::mkdir(encoded.constData(), 0755) == 0;
    }
    return S_ISDIR(status.st_mode);
}

// Compares the paths with links and dots resolved. canonicalFilePath() is empty for a path that
// does not exist, so both folders must be on disk before this is called.
bool isBelow(const QString& folder, const QString& base)
{
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps a sibling out: "/home/a/share2" starts with "/home/a/share", but not
    // with "/home/a/share/".
    return !canonicalBase.isEmpty() && (canonical == canonicalBase || canonical.startsWith(canonicalBase + '/'));
}

// Percent of the whole share, worked out from what is left, so that rounding never shows 100 while
// bytes are missing. With total 1000 and done 999, left is 1, the 0.1 percent is rounded up to 1,
// and the result is 99.
int receivePercent(quint64 total, quint64 done)
{
    // A share made of empty files has no bytes to count, and the division below needs a total
    // above 0.
    if (total == 0) {
        return 100;
    }
    // The values are unsigned, so the subtraction would wrap to a huge number if the peer sent
    // more than it announced; an excess counts as nothing left.
    const double left = total > done ? static_cast<double>(total - done) : 0.0;
    return std::clamp(100 - static_cast<int>(std::ceil(left / total * 100.0)), 0, 100);
}

// Shows the received file or folder in the file manager, from the main thread.
void showReceived(const QString& path)
{
    // The queued call returns at once and the lambda runs later, so the path is captured by value.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [path] { Zarn::Widget::YvDesktopServices::showFileItem(path); },
        Qt::QueuedConnection);
}

} // namespace

// Judges a sender by the way it came: a tunnel peer by wanDiscovered(), another by
// lanDiscovered(). Mode 0 refuses, mode 1 admits only a sender that also qualifies for autoSave,
// and other modes admit. autoSave is set in each case, also when the offer is refused.
int RoTransService::admitOffer(const httplib::Request& request, bool& autoSave)
{
    const QString tunnelPeer = m_peers.tunnelPeerAt(QString::fromStdString(request.remote_addr));
    const QString user = headerText(request, "tesselid");
    // The tesselid header is only what the sender says of itself, so the peer found by its address
    // must be among the account's devices as well. The empty test keeps two missing user names
    // from counting as equal.
    autoSave = !user.isEmpty() && user == accountUserName() && AccountDevices::instance().contains(tunnelPeer);
    const int mode = tunnelPeer.isEmpty() ? lanDiscovered() : wanDiscovered();
    return mode == 0 || (mode == 1 && !autoSave) ? HttpStatus::Forbidden : HttpStatus::Ok;
}

// Blocks the calling thread until there is an answer, the time is up or the service stops serving,
// which wait() learns through the callback. The caller takes an empty text as no acceptance.
QString RoTransService::waitForShareAnswer(quint64 taskId)
{
    const std::chrono::milliseconds timeout(DaemonSettings::instance().userAnswerWaitMs());
    return m_shareAnswers.wait(taskId, timeout, [this] { return !isServing(); });
}

// Handles an offer and keeps its request open while the user decides. An accepted offer is
// answered with the sender's own ticket, which takeOfferReply() on the other side compares with
// the one it sent.
void RoTransService::zidedurEdedeCommitService(const httplib::Request& request, httplib::Response& response)
{
    quint64 id = 0;
    const QString taskId = shareId(request, id);
    if (!hasShareVersion(request) || taskId.isEmpty()) {
        response.status = HttpStatus::BadRequest;
        return;
    }
    bool autoSave = false;
    response.status = admitOffer(request, autoSave);
    if (response.status != HttpStatus::Ok) {
        qCWarning(daemonLog) << "zidedurEdedeCommitService: the discovery settings refuse the offer";
        return;
    }
    // One offer of a peer, and a few in all, wait for the user; the sender repeats a later one.
    const HeldKeys<QString>::Hold waiting(m_waitingOffers, QString::fromStdString(request.remote_addr));
    // Locked is the one status that leads the sender into retryOffer(); with another refusal its
    // offer is over.
    if (!waiting) {
        response.status = HttpStatus::Locked;
        return;
    }
    // Stands as the reply when no answer comes, since that path returns without setting another
    // status.
    response.status = HttpStatus::ServerError;
    const QString ticket = headerText(request, "ZidedurEdede-Ticket");
    // Must come before the signal: an answer left from an earlier offer with this id could be
    // taken for the new one, and forgetting it after the signal could drop the user's real answer.
    m_shareAnswers.forget(id);
    // Stored before the user is asked, because the file requests and the sender's cancel are both
    // checked against this ticket.
    m_shareReceipts.add(taskId, ticket, headerText(request, "ZidedurEdede-FileNum").toInt());
    emit sigQuiklyShareCommitRequest(id, headerText(request, "ZidedurEdede-Devname"),
                                     headerText(request, "ZidedurEdede-FileNumPc"), autoSave,
                                     QString::fromStdString(request.get_param_value("filesType")).toInt(),
                                     QString::fromStdString(request.get_param_value("base64Top")),
                                     QString::fromStdString(request.get_param_value("base64Bottom")));
    if (waitForShareAnswer(id).isEmpty()) {
        qInfo() << "RoTransService::zidedurEdedeCommitService confirm without response";
        emitShareResult(ResultCode::ShareOfferEnded, id);
        return;
    }
    RouteJson::answerJson(
        response, QJsonObject{{QStringLiteral("ticket"), ticket}, {QStringLiteral("result"), QStringLiteral("true")}});
}

// Gives the folder that a file goes into, made on the way, or an empty text when a step fails. The
// parts in dirs must have passed safeFolders(). For saveFolder "/d" and the parts "pics" and "old"
// the result is "/d/pics/old", with another name in place of "pics" if that one was taken.
QString RoTransService::shareFileFolder(const QString& taskId, const QString& saveFolder, const QStringList& dirs)
{
    // The user may have chosen a folder that does not exist yet, as a desktop folder never made.
    if (!QDir().mkpath(saveFolder)) {
        qCWarning(daemonLog) << "zidedurEdedeRecvService: make dir fail!";
        return QString();
    }
    if (dirs.isEmpty()) {
        return saveFolder;
    }
    QStringList parts = dirs;
    // Only the first part may be renamed. The callback picks a name that is free in saveFolder,
    // and the receipts remember the choice for the task, so that later files of the same folder
    // join the earlier ones instead of getting a new folder each.
    parts.first() = m_shareReceipts.topFolder(taskId, dirs.first(), [&saveFolder](const QString& senderName) {
        QString top = senderName;
        uniqueFileName(saveFolder, top);
        return top;
    });
    QString folder = saveFolder;
    for (const QString& part : parts) {
        // One level at a time, because makeRealFolder() looks at each part for a link, which
        // mkpath() would follow.
        folder += QLatin1Char('/') + part;
        if (!makeRealFolder(folder)) {
            qCWarning(daemonLog) << "zidedurEdedeRecvService: make dir fail!";
            return QString();
        }
    }
    // Checked last, as the folders have to exist before their canonical paths can be compared.
    return isBelow(folder, saveFolder) ? folder : QString();
}

// Receives one file of an accepted share. The headers are checked before anything is written, the
// body goes to a temporary path, and only a complete file is moved to its final name. A share is a
// row of such requests tied together by the receipts; the one that completes it calls
// finishShare().
void RoTransService::zidedurEdedeRecvService(const httplib::Request& request, httplib::Response& response,
                                             const httplib::ContentReader& reader)
{
    // Remains the reply when the body ends early without a cancel or a local error, as that path
    // sets no other status.
    response.status = kStatusBrokenOff;
    quint64 id = 0;
    const QString taskId = shareId(request, id);
    // The id is copied into the lambda at this point, so the lambda has to stay below the
    // shareId() call that fills it.
    const auto refuse = [this, &response, id](int status) {
        response.status = status;
        emitShareResult(ResultCode::ShareReceiveFailed, id);
    };
    QString saveFolder;
    // The result is not needed here: a folder that is still empty makes the test below refuse the
    // file.
    m_shareAnswers.answered(id, saveFolder);
    // Decoded before isSafeName() looks at it, so that the check is made on the name that will be
    // used on disk. The folder header is taken as it is, because the sender puts it in unencoded.
    const QString name = RouteJson::percentDecoded(headerText(request, "ZidedurEdede-Filename"));
    const std::optional<QStringList> dirs = safeFolders(headerText(request, "ZidedurEdede-FILEDIR"));
    if (!hasShareVersion(request)) {
        refuse(HttpStatus::BadRequest);
        return;
    }
    if (!m_shareReceipts.checkTicket(taskId, headerText(request, "ZidedurEdede-Ticket")) || saveFolder.isEmpty() ||
        !isSafeName(name) || !dirs) {
        qCWarning(daemonLog) << "zidedurEdedeRecvService: ticket error";
        refuse(HttpStatus::BadRequest);
        return;
    }
    // The file of an accepted share may take long: its connection is a verified peer's.
    PhoneServer::vouchForRequest();
    // The total counts the whole share, the size this file, and sentBefore the files that went
    // ahead. For files of 300 and 700 bytes the second request states 1000, 700 and 300.
    const quint64 total = headerText(request, "ZidedurEdede-Totalsize").toULongLong();
    const quint64 size = headerText(request, "ZidedurEdede-Cursize").toULongLong();
    const quint64 sentBefore = headerText(request, "ZidedurEdede-Sendsize").toULongLong();
    const QString folder = shareFileFolder(taskId, saveFolder, *dirs);
    IncomingFile file(folder, name, static_cast<qint64>(size));
    if (folder.isEmpty() || !file.createFresh()) {
        qCWarning(daemonLog) << "file open fail";
        // The next file then chooses a top folder anew instead of meeting the same unusable one.
        m_shareReceipts.forgetTopFolder(taskId);
        refuse(HttpStatus::ServerError);
        return;
    }
    quint64 received = 0;
    bool cancelled = false;
    // The last percent emitted, with -1 for none, so that the end of the share knows whether 100
    // still has to be sent.
    int reported = -1;
    // Runs for each piece of the body as it arrives. Returning false ends the reading, so the
    // reason has to be kept outside: in cancelled, or in the file's own failed().
    reader([&](const char* data, size_t length) {
        const quint64 before = received;
        received += length;
        if (!file.append(data, length)) {
            return false;
        }
        // True when this piece crosses a multiple of 1,024,000 bytes: from 1,000,000 to 1,050,000
        // the quotient goes from 0 to 1. The last piece of a file gets past the next test as well,
        // so a small file also looks at the cancel flag.
        const bool step = received / kReportBytes > before / kReportBytes;
        if (!step && received != size) {
            return true;
        }
        if (m_cancels.contains(id)) {
            cancelled = true;
            return false;
        }
        const int percent = receivePercent(total, sentBefore + received);
        // The end of a file that falls between two steps is reported only when it brings the share
        // to 100; otherwise many small files would each emit a signal.
        if (step || percent == 100) {
            emitShareResult(ResultCode::ShareReceiveProgress, id, percent);
            reported = percent;
        }
        return true;
    });
    const bool closed = file.close();
    // A file that could not be closed is not moved, even if all its bytes arrived.
    const QString path = closed && file.isComplete() ? file.moveToFreeName() : QString();
    if (!path.isEmpty()) {
        response.status = HttpStatus::Ok;
        // The last argument says that the bytes reach the announced total. Empty files at the end
        // reach it too: with files of 10 and 0 bytes it is true for both.
        if (m_shareReceipts.appendFile(taskId, path, sentBefore + received == total)) {
            // The callback may not have reached 100, for instance when the last file is empty and
            // brings no bytes.
            if (reported != 100) {
                emitShareResult(ResultCode::ShareReceiveProgress, id, 100);
            }
            finishShare(taskId, id, saveFolder);
        }
        return;
    }
    // From here on the file counts as not delivered, and the part received goes, whichever of the
    // causes below applies.
    QFile::remove(file.tempPath());
    if (cancelled) {
        response.status = HttpStatus::BadRequest;
        // Uses the flag up, so that it cannot stop a later transfer with the same id.
        m_cancels.take(id);
        return;
    }
    // A write error, or a complete file that could not be moved to its name: the fault lies on
    // this side, so the sender gets a server error.
    if (file.failed() || (closed && file.isComplete())) {
        refuse(HttpStatus::ServerError);
        return;
    }
    // Asked again instead of reusing the result from the start, since the answer may have been
    // withdrawn while the body was read.
    QString answeredFolder;
    const bool answered = m_shareAnswers.answered(id, answeredFolder);
    emitShareResult(answered ? ResultCode::ShareReceiveStopped : ResultCode::ShareReceiveFailed, id);
}

// Ends a complete share. The last path has to be read before remove() drops the receipt that holds
// it.
void RoTransService::finishShare(const QString& taskId, quint64 id, const QString& saveFolder)
{
    const QString last = m_shareReceipts.lastFile(taskId);
    m_shareReceipts.remove(taskId);
    emitShareResult(ResultCode::ShareReceived, id, 100);
    // The part below saveFolder decides what is shown: "/d/a.txt" gives one part and the file
    // itself is shown, "/d/pics/old/b.png" gives three and the folder "/d/pics" is shown.
    const QStringList parts = last.mid(saveFolder.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    showReceived(parts.size() < 2 ? last : saveFolder + QLatin1Char('/') + parts.first());
}

// The request must carry the ticket that zidedurEdedeCommitService() stored for the id, so knowing
// an id alone does not stop a share.
void RoTransService::zidedurEdedeCancelService(const httplib::Request& request, httplib::Response& response)
{
    quint64 id = 0;
    const QString taskId = shareId(request, id);
    if (!m_shareReceipts.checkTicket(taskId, headerText(request, "ZidedurEdede-Ticket")) || !hasShareVersion(request)) {
        response.status = HttpStatus::BadRequest;
        return;
    }
    response.status = HttpStatus::Ok;
    // This is the object that the waiting offer waits on and that each file request asks, so the
    // cancel is entered in the place both look at.
    m_shareAnswers.cancel(id);
    emitShareResult(ResultCode::ShareReceiveStopped, id);
}
