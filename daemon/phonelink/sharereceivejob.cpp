// ShareReceiveJob: the offer's wait for the user, the checks of a received file's name and folders, its writing
// with progress and the cancel of the sender.
#include "sharereceivejob.h"

#include "askerwatch.h"
#include "httpstatus.h"
#include "incomingfile.h"
#include "phoneprotocol.h"
#include "phoneserver.h"
#include "resultcodes.h"
#include "routejson.h"
#include "shareanswers.h"
#include "sharereceipts.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/throttledlog.h"
#include "zarn/widget/yvdesktopservices.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/stat.h>

#include <cmath>
#include <optional>

namespace {

// The lowest version accepted from a sender; a missing or unreadable header counts as 0 and is
// refused.
constexpr int kShareProtocolVersion = 13;
// The status of a file whose body broke off.
constexpr int kStatusBrokenOff = 600;
// Progress is reported once per 1,000 blocks of 1,024 bytes, and the stop test asked as often.
constexpr quint64 kReportBytes = 1000 * 1024;

using RouteJson::headerText;

// The share id of a request; 0 for an id that is no positive number.
quint64 shareIdOf(const httplib::Request& request)
{
    bool isNumber = false;
    const quint64 id = headerText(request, "ZidedurEdede-Taskid").toULongLong(&isNumber);
    return isNumber ? id : 0;
}

// A name from the peer that stays one plain entry of its folder.
bool isSafeName(const QString& name)
{
    // A name that receivedFileName would change is refused, not repaired.
    return !name.isEmpty() && receivedFileName(name) == name;
}

// The components of a relative folder; nothing when one of them is unsafe.
std::optional<QStringList> safeFolders(const QString& folder)
{
    // No folder is a valid answer, an empty list: the file goes straight into the save folder.
    if (folder.isEmpty()) {
        return QStringList();
    }
    // Empty parts are kept, so "/a" and "a//b" fail the name test below.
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
    struct stat status = {};
    const QByteArray encoded = QFile::encodeName(path);
    // lstat does not follow a link, so a link to a folder shows up as a link and is refused.
    if (::lstat(encoded.constData(), &status) != 0) {
        // Makes one level only; the caller goes down from the top, so the parent is there.
        return ::mkdir(encoded.constData(), 0755) == 0;
    }
    return S_ISDIR(status.st_mode);
}

bool isBelow(const QString& folder, const QString& base)
{
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps "/a/bc" from counting as below "/a/b". A base that does not exist has
    // an empty canonical path, and then every absolute path would pass, hence the first test.
    return !canonicalBase.isEmpty() && (canonical == canonicalBase || canonical.startsWith(canonicalBase + '/'));
}

int receivePercent(quint64 total, quint64 done)
{
    if (total == 0) {
        return 100;
    }
    // The values are unsigned: without the test, a sender that sends more than its total would
    // make the difference wrap around.
    const double left = total > done ? static_cast<double>(total - done) : 0.0;
    // The rest is rounded up, so 100 appears only when nothing is left: 999 of 1000 leaves 0.1
    // percent, which counts as 1 and gives 99.
    return std::clamp(100 - static_cast<int>(std::ceil(left / total * 100.0)), 0, 100);
}

// Shows the received file or folder in the file manager, from the main thread.
void showReceived(const QString& path)
{
    // The path is copied into the call, which may run after the job has ended.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [path] { Zarn::Widget::YvDesktopServices::showFileItem(path); },
        Qt::QueuedConnection);
}

} // namespace

// The base is built first, so task() already holds the parsed id when m_shareId is made from it.
// An id of 0 leaves m_shareId empty, which isWellFormed refuses.
ShareReceiveJob::ShareReceiveJob(JobLink& link, const httplib::Request& request, ShareAnswers& answers,
                                 ShareReceipts& receipts)
    : TransferJob(link, {shareIdOf(request), ETT_ZidedurEdedeSend, QVariant(), QVariant(), 0, QVariant()}),
      m_request(request), m_shareId(task().taskId != 0 ? QString::number(task().taskId) : QString()),
      m_answers(answers), m_receipts(receipts)
{
    ignorePhoneSession();
}

QString ShareReceiveJob::header(const char* name) const
{
    return headerText(m_request, name);
}

bool ShareReceiveJob::hasShareVersion() const
{
    return header("ZidedurEdede-Version").toInt() >= kShareProtocolVersion;
}

bool ShareReceiveJob::isWellFormed() const
{
    return hasShareVersion() && !m_shareId.isEmpty();
}

void ShareReceiveJob::stop()
{
    // The stop is set before the wake, so that a woken wait finds it when it asks stopReason()
    // again.
    TransferJob::stop();
    m_answers.wakeAll();
}

QString ShareReceiveJob::waitForAnswer()
{
    const std::chrono::milliseconds timeout(DaemonSettings::instance().userAnswerWaitMs());
    const AskerWatch sender(m_request);
    // Only a stop is tested here: a cancel by the sender reaches the wait through
    // ShareAnswers::cancel, as an answer without a folder.
    const QString saveFolder = m_answers.wait(
        task().taskId, timeout, [this] { return stopReason() == Stop::Stopped; }, sender);
    // A sender that left takes no share: the offer ends as one without an answer.
    return sender.gone() ? QString() : saveFolder;
}

void ShareReceiveJob::offer(httplib::Response& response, bool autoSave)
{
    const quint64 id = task().taskId;
    // Stands unless the user accepts: the early return below leaves it as it is.
    response.status = HttpStatus::ServerError;
    const QString ticket = header("ZidedurEdede-Ticket");
    // Must come before the signal: an answer left from an earlier offer of this id would end the
    // wait at once.
    m_answers.forget(id);
    m_receipts.add(m_shareId, ticket, header("ZidedurEdede-FileNum").toInt());
    emit sigQuiklyShareCommitRequest(id, header("ZidedurEdede-Devname"), header("ZidedurEdede-FileNumPc"), autoSave,
                                     QString::fromStdString(m_request.get_param_value("filesType")).toInt(),
                                     QString::fromStdString(m_request.get_param_value("base64Top")),
                                     QString::fromStdString(m_request.get_param_value("base64Bottom")));
    // An empty folder covers a refusal, a time-out, a stop, a cancel and a sender that left.
    if (waitForAnswer().isEmpty()) {
        qInfo() << "RoTransService::zidedurEdedeCommitService confirm without response";
        emitProgress(ResultCode::ShareOfferEnded);
        return;
    }
    RouteJson::answerJson(
        response, QJsonObject{{QStringLiteral("ticket"), ticket}, {QStringLiteral("result"), QStringLiteral("true")}});
}

QString ShareReceiveJob::fileFolder(const QString& saveFolder, const QStringList& dirs)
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
    // Only the first component may be renamed. If "photos" is already in the save folder, the
    // share's first file picks a free name for it and the later files follow into the same folder.
    parts.first() = m_receipts.topFolder(m_shareId, dirs.first(), [&saveFolder](const QString& senderName) {
        QString top = senderName;
        PhoneProtocol::uniqueFileName(saveFolder, top);
        return top;
    });
    QString folder = saveFolder;
    // Made and checked level by level, so a link at one of the levels ends the walk before
    // anything is made behind it.
    for (const QString& part : parts) {
        folder += QLatin1Char('/') + part;
        if (!makeRealFolder(folder)) {
            qCWarning(daemonLog) << "zidedurEdedeRecvService: make dir fail!";
            return QString();
        }
    }
    return isBelow(folder, saveFolder) ? folder : QString();
}

void ShareReceiveJob::receive(httplib::Response& response, const httplib::ContentReader& reader)
{
    // Kept when the body ends early for no other known reason; the outcomes below replace it.
    response.status = kStatusBrokenOff;
    const auto refuse = [this, &response](int status) {
        response.status = status;
        emitProgress(ResultCode::ShareReceiveFailed);
    };
    QString saveFolder;
    // The folder is the sign of acceptance: for an offer that is declined, unanswered or unknown
    // it stays empty and the request is refused below.
    m_answers.answered(task().taskId, saveFolder);
    const QString name = RouteJson::percentDecoded(header("ZidedurEdede-Filename"));
    const std::optional<QStringList> dirs = safeFolders(header("ZidedurEdede-FILEDIR"));
    if (!hasShareVersion()) {
        refuse(HttpStatus::BadRequest);
        return;
    }
    if (!m_receipts.checkTicket(m_shareId, header("ZidedurEdede-Ticket")) || saveFolder.isEmpty() ||
        !isSafeName(name) || !dirs) {
        static ThrottledLog refused(QStringLiteral("shared files with a wrong ticket"));
        refused.warning([] { return QStringLiteral("zidedurEdedeRecvService: ticket error"); });
        refuse(HttpStatus::BadRequest);
        return;
    }
    // The file of an accepted share may take long: its connection is a verified peer's.
    PhoneServer::vouchForRequest();
    // Totalsize counts the whole share, Cursize this file and Sendsize what went before it. A
    // missing or unreadable header gives 0.
    const quint64 total = header("ZidedurEdede-Totalsize").toULongLong();
    const quint64 size = header("ZidedurEdede-Cursize").toULongLong();
    const quint64 sentBefore = header("ZidedurEdede-Sendsize").toULongLong();
    const QString folder = fileFolder(saveFolder, *dirs);
    IncomingFile file(folder, name, static_cast<qint64>(size));
    // The folder is tested first, so no file is created when fileFolder failed.
    if (folder.isEmpty() || !file.createFresh()) {
        qCWarning(daemonLog) << "file open fail";
        // The next file chooses the top folder's name afresh instead of going back to the one that
        // failed.
        m_receipts.forgetTopFolder(m_shareId);
        refuse(HttpStatus::ServerError);
        return;
    }
    quint64 received = 0;
    bool cancelled = false;
    int reported = -1;
    reader([&](const char* data, size_t length) {
        const quint64 before = received;
        received += length;
        if (!file.append(data, length)) {
            return false;
        }
        // True when this block crosses a multiple of 1,024,000 bytes: going from 1,023,000 to
        // 1,025,000 changes the quotient from 0 to 1.
        const bool step = received / kReportBytes > before / kReportBytes;
        // The block that reaches the announced size goes on as well, so a file smaller than one
        // step is still tested for a stop.
        if (!step && received != size) {
            return true;
        }
        const Stop stop = stopReason();
        if (stop != Stop::None) {
            // Returning false ends the reading for a stop and a cancel alike; the flag lets the
            // code after it tell them apart.
            cancelled = stop == Stop::Cancelled;
            return false;
        }
        const int percent = receivePercent(total, sentBefore + received);
        // The end of a file that is not the share's last gives no report of its own, unless it
        // falls on a step.
        if (step || percent == 100) {
            emitProgress(ResultCode::ShareReceiveProgress, percent);
            reported = percent;
        }
        return true;
    });
    const bool closed = file.close();
    // Only a file that closed well and has its full size gets its final name; an empty path stands
    // for every failure.
    const QString path = closed && file.isComplete() ? file.moveToFreeName() : QString();
    if (!path.isEmpty()) {
        response.status = HttpStatus::Ok;
        // With a total of 300, 200 sent before and 100 received here, the sum is 300: this file
        // holds the share's last byte.
        if (m_receipts.appendFile(m_shareId, path, sentBefore + received == total)) {
            // An empty last file may bring no block at all, so the callback never reported 100.
            if (reported != 100) {
                emitProgress(ResultCode::ShareReceiveProgress, 100);
            }
            finish(saveFolder);
        }
        return;
    }
    // Whatever the reason, the partial file does not stay behind; the branches below only choose
    // the status and the report.
    QFile::remove(file.tempPath());
    if (cancelled) {
        response.status = HttpStatus::BadRequest;
        takeCancel();
        return;
    }
    // A file that closed and is complete can only be here because its move failed, which is an
    // error on this side and not a broken body.
    if (file.failed() || (closed && file.isComplete())) {
        refuse(HttpStatus::ServerError);
        return;
    }
    QString answeredFolder;
    // Asked again because a new offer of the same id may have forgotten the answer during the
    // transfer.
    const bool answered = m_answers.answered(task().taskId, answeredFolder);
    emitProgress(answered ? ResultCode::ShareReceiveStopped : ResultCode::ShareReceiveFailed);
}

void ShareReceiveJob::finish(const QString& saveFolder)
{
    // Read before the receipt is removed, as the list of files goes with it.
    const QString last = m_receipts.lastFile(m_shareId);
    m_receipts.remove(m_shareId);
    emitProgress(ResultCode::ShareReceived, 100);
    // For the save folder "/s", "/s/photos/a/b.jpg" gives three parts and "/s/photos" is shown;
    // "/s/b.jpg" gives one and the file itself is shown.
    const QStringList parts = last.mid(saveFolder.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    showReceived(parts.size() < 2 ? last : saveFolder + QLatin1Char('/') + parts.first());
}

void ShareReceiveJob::cancel(httplib::Response& response)
{
    if (!m_receipts.checkTicket(m_shareId, header("ZidedurEdede-Ticket")) || !hasShareVersion()) {
        response.status = HttpStatus::BadRequest;
        return;
    }
    response.status = HttpStatus::Ok;
    // Marks the offer as answered and wakes its wait, so an offer still open ends without a
    // folder.
    m_answers.cancel(task().taskId);
    emitProgress(ResultCode::ShareReceiveStopped);
}
