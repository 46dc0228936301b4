// ServedFiles: the desktop's files served to the phone: folder pages, downloads, thumbnails, MD5, trash and rename,
// each behind the ticket, the access check and the home folder's bounds; and the phone's request for that access.
#include "servedfiles.h"

#include "askerwatch.h"
#include "httpstatus.h"
#include "phonejoblink.h"
#include "resultcodes.h"
#include "routejson.h"
#include "scaledpicture.h"
#include "transservicehost.h"
#include "userquestions.h"
#include "utils/accountdevices.h"
#include "utils/daemonsettings.h"
#include "utils/filedigestcache.h"
#include "utils/paths.h"
#include "utils/processvalues.h"
#include "utils/regularfile.h"
#include "utils/trash.h"
#include "videothumbnail.h"

#include "utils/logtext.h"
#include "utils/throttledlog.h"
#include "zarn/gui/yvthumbnailprovider.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMimeDatabase>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>

using Zarn::Gui::YvThumbnailProvider;

namespace {

// Counts subfolders and files separately, so the page where the subfolders end can carry up to 20
// of each.
constexpr int kPageSize = 20;
// The most one call of readFileChunk reads; its buffer of this size lies on the handler thread's
// stack.
constexpr qint64 kChunkBytes = 64 * 1024;
// Asked for as a "filePath", this name lists the home folder as a single entry. It also heads the
// first page of the Desktop folder, which is how the phone gets to it.
const QString kMyComputer = QStringLiteral("我的电脑");
// Matched as a whole text in place of a path; it stands for the page of special folders.
const QString kRootPage = QStringLiteral("All");
// Display names of the root page, in its order, with their folders in the home folder.
const QList<QPair<QString, QString>> kSpecialFolders = {{QStringLiteral("桌面"), QStringLiteral("Desktop")},
                                                        {QStringLiteral("文档"), QStringLiteral("Documents")},
                                                        {QStringLiteral("音乐"), QStringLiteral("Music")},
                                                        {QStringLiteral("视频"), QStringLiteral("Videos")},
                                                        {QStringLiteral("图片"), QStringLiteral("Pictures")}};

// The home path as it is configured, which may run through a link. The bounds checks therefore
// compare against its canonical form and not against this text.
QString homeFolder()
{
    return QDir::homePath();
}

// A comparison of texts only, so both paths must already be canonical. The added slash keeps
// /home/u2 from passing as a part of /home/u.
bool isWithin(const QString& folder, const QString& path)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Where a path from the phone leads. resolved: its canonical form; entry: the entry itself (a last link not
// followed) in its canonical folder, empty when that folder is outside the home folder.
struct HomePath
{
    enum Place
    {
        // Nothing is there, not even a broken link. This is the default, so a HomePath returned as
        // {} means a missing entry.
        Missing,
        // The target lies outside the home folder, or a link leads nowhere and has no canonical
        // form to judge.
        Outside,
        Inside
    };
    Place place = Missing;
    QString resolved;
    QString entry;
};

// Follows the path twice: whole, for reading what it leads to, and only up to its folder, for
// moving the entry itself. With home /home/u and a link /home/u/a to /home/u/docs/b, resolved is
// /home/u/docs/b while entry is /home/u/a. If the link led to /etc instead, place would be Outside
// although entry is still filled, so callers must test place first.
HomePath homePath(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // exists() follows links and is false for a broken one; the second test keeps such a link from
    // being reported as missing.
    if (!info.exists() && !info.isSymLink()) {
        return {};
    }
    const QString home = QDir(homeFolder()).canonicalPath();
    HomePath result;
    result.resolved = info.canonicalFilePath();
    result.place = !result.resolved.isEmpty() && isWithin(home, result.resolved) ? HomePath::Inside : HomePath::Outside;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // The home folder itself gets no entry, even where its parent would pass, and neither does
    // anything whose own folder lies elsewhere.
    if (result.resolved != home && isWithin(home, folder)) {
        result.entry = folder + QLatin1Char('/') + info.fileName();
    }
    return result;
}

// An entry below the home folder that may be moved or renamed: Outside for the home folder itself.
HomePath movableEntry(const QString& path)
{
    HomePath result = homePath(path);
    // This also catches a link that lies outside the home folder but leads into it: its target is
    // Inside, yet its own folder is not, so entry stayed empty.
    if (result.place == HomePath::Inside && result.entry.isEmpty()) {
        result.place = HomePath::Outside;
    }
    return result;
}

// Answers 403 to a path outside the home folder; true when the route must end.
bool refusedOutside(const HomePath& place, httplib::Response& response)
{
    // A missing path is not refused here; each route decides itself how to answer it.
    if (place.place != HomePath::Outside) {
        return false;
    }
    response.status = HttpStatus::Forbidden;
    return true;
}

// Where a non-empty "filePath" leads; nothing when the route must end (an empty path, or 403 set).
std::optional<HomePath> requestedPlace(const QString& path, httplib::Response& response)
{
    // The status stays as admitFileRequest left it, so an empty path is answered Ok without
    // content.
    if (path.isEmpty()) {
        qCWarning(daemonLog) << "request parameters error";
        return std::nullopt;
    }
    const HomePath place = homePath(path);
    return refusedOutside(place, response) ? std::nullopt : std::optional<HomePath>(place);
}

// A text that is no display name comes back unchanged, so real paths pass through: "桌面" becomes
// Desktop in the home folder, "/home/u/x" stays as it is.
QString specialFolder(const QString& displayName)
{
    for (const auto& special : kSpecialFolders) {
        if (special.first == displayName) {
            return homeFolder() + QLatin1Char('/') + special.second;
        }
    }
    return displayName;
}

QStringList rootPageNames()
{
    QStringList names;
    for (const auto& special : kSpecialFolders) {
        names << special.first;
    }
    return names;
}

// Newest first; equal times by name in UTF-16 code units.
QStringList sortedPaths(QFileInfoList entries)
{
    // The list came by value, so sorting it here leaves the caller's copy alone.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime timeA = a.lastModified();
        const QDateTime timeB = b.lastModified();
        return timeA != timeB ? timeA > timeB : a.fileName() < b.fileName();
    });
    QStringList paths;
    for (const QFileInfo& entry : entries) {
        paths << entry.absoluteFilePath();
    }
    return paths;
}

QJsonObject listingEntry(const QString& name, bool isFile)
{
    const QFileInfo info(name);
    // The root page passes display names instead of paths. Such a name normally matches no entry
    // on disk, and its time and size are then sent as empty texts. Folders get no size in either
    // case.
    const bool exists = info.exists();
    return {{QStringLiteral("name"), name},
            {QStringLiteral("lastModifiedTime"),
             exists ? info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString()},
            {QStringLiteral("size"), exists && isFile ? ServedFiles::formatSize(info.size()) : QString()}};
}

// The reply's bytes come from the open file, read as the library asks for them.
void streamFile(httplib::Response& response, const std::shared_ptr<QFile>& file, qint64 length, const char* finishedLog)
{
    // The route returns before the bytes are sent. Both callbacks hold the shared pointer, which
    // keeps the file open until the library has finished with the reply.
    response.set_content_provider(
        static_cast<size_t>(length), "application/octet-stream",
        [file](size_t, size_t remaining, httplib::DataSink& sink) {
            // The offset the library passes is ignored: reading goes on from the file's own
            // position. The caller must therefore have placed the file at the first byte to send,
            // with length counted from there.
            return ServedFiles::readFileChunk(*file, remaining, sink);
        },
        [file, finishedLog](bool) {
            // Null for thumbnails, which are sent without a log line.
            if (finishedLog) {
                qInfo() << finishedLog;
            }
            file->close();
        });
}

// Reduces "image/png" to "image". RealMedia keeps its full name because its first part,
// "application", would not show that it is a video.
QString mimeKind(const QMimeType& type)
{
    const QString name = type.name();
    return name == QLatin1String("application/vnd.rn-realmedia") ? name : name.section(QLatin1Char('/'), 0, 0);
}

// Whole seconds, the unit in which accessAllowed measures the age of a grant.
qint64 systemClock()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// An empty clock falls back to the system's time. A clock passed in must count in seconds too,
// since its values are compared with accessGrantSecs().
ServedFiles::ServedFiles(TransServiceHost& host, const PhoneJobLink& link, UserQuestions& questions, Clock clock)
    : m_host(host), m_link(link), m_questions(questions), m_clock(clock ? std::move(clock) : systemClock)
{
}

// Decides in two stages. Without an account pairing, or for a device on the account's list, access
// is open at once. Another device under an account pairing needs the user's yes, and that yes runs
// out.
bool ServedFiles::accessAllowed() const
{
    // Only a device of the account's own list is of the same account; a user name the phone sent proves nothing.
    if (!isAccountPairing() || AccountDevices::instance().contains(m_host.phoneHostId())) {
        return true;
    }
    // Copied once, so that both tests below judge the same time even if applyAuthService stores a
    // new one in between.
    const qint64 answeredAt = m_accessTime;
    // A time of 0 means no answer was recorded yet. With a grant of 300 seconds answered at 1000,
    // access holds up to and including 1300 and ends at 1301.
    return m_questions.accessGranted() && answeredAt > 0 &&
           m_clock() - answeredAt <= DaemonSettings::instance().accessGrantSecs();
}

// The file routes call this first and go on only when it returns true. The status is then Ok, and
// a route that returns early without setting another one answers Ok with no content. The ticket is
// checked before the access, so a request with a bad ticket gets the link's own status and learns
// nothing about the grant.
bool ServedFiles::admitFileRequest(const httplib::Request& request, httplib::Response& response) const
{
    response.status = m_link.checkRequest(request.headers);
    if (response.status != HttpStatus::Ok) {
        return false;
    }
    if (!accessAllowed()) {
        response.status = HttpStatus::ServerError;
        return false;
    }
    return true;
}

// Holds the handler thread while the user decides: it opens the question, announces it by signal,
// waits for the answer and notes the time. The file routes do not ask by themselves; they only
// look at what this route left behind through accessAllowed.
void ServedFiles::applyAuthService(const httplib::Request& request, httplib::Response& response)
{
    static ThrottledLog requests(QStringLiteral("access requests"));
    requests.info([] { return QStringLiteral("RoTransService::applyAuthService"); });
    response.status = m_link.checkRequest(request.headers);
    if (response.status != HttpStatus::Ok) {
        return;
    }
    // Opened before the signal goes out, so that an answer given at once already finds its
    // question open.
    const std::optional<quint64> ticket = m_questions.open(UserQuestions::Access);
    TransferResult asked;
    asked.code = QLatin1String(ResultCode::AccessRequested);
    emit sigTransferResult(asked, 0);
    const std::chrono::milliseconds timeout(DaemonSettings::instance().userAnswerWaitMs());
    if (!m_questions.wait(UserQuestions::Access, *ticket, timeout, AskerWatch(request))) {
        // m_accessTime is left alone here, so a wait that brought no answer does not extend an
        // earlier grant.
        response.status = HttpStatus::ServerError;
        return;
    }
    // Records when the wait succeeded, not what the user said; accessAllowed asks accessGranted()
    // for that as well.
    m_accessTime = m_clock();
}

// Sorts the request into three cases: the home folder as one entry, the page of special folders,
// or a real folder served in pages from the cache. The first two never touch the disk for their
// lists, so they skip the bounds check and drop the lists of the folder served before.
void ServedFiles::listCatalogService(const httplib::Request& request, httplib::Response& response)
{
    if (!admitFileRequest(request, response)) {
        return;
    }
    const QJsonObject body = RouteJson::objectBody(request.body);
    const QString path = RouteJson::requiredMember(body, "filePath");
    const int page = RouteJson::requiredMember(body, "filePageIndex").toInt();
    if (path.isEmpty() || page < 0) {
        qCWarning(daemonLog) << "request parameters error";
        return;
    }
    // From here two names are in use: path is the phone's own text and keys the cache, while
    // listed is the folder on disk, used for reading, for the Desktop test and in the signal.
    QString listed = specialFolder(path);
    QStringList dirs;
    QStringList files;
    if (path == kMyComputer) {
        listed = homeFolder();
        dirs = QStringList{listed};
        forgetOtherCatalog(path);
    } else if (path == kRootPage) {
        // The special folders fit on one page; an empty later page tells the phone that the list
        // has ended.
        dirs = page == 0 ? rootPageNames() : QStringList();
        forgetOtherCatalog(path);
    } else {
        const HomePath place = homePath(listed);
        if (refusedOutside(place, response)) {
            return;
        }
        // The answer stays Ok but has no content, unlike an empty folder, which sends two empty
        // lists.
        if (place.place == HomePath::Missing || !QFileInfo(place.resolved).isDir()) {
            qCWarning(daemonLog).noquote() << "path: " + logText(listed) + "  not exist";
            return;
        }
        std::tie(dirs, files) = catalogPage(path, listed, page);
    }
    // Compares the folder on disk, so the entry appears whether the phone asked for the display
    // name or the full path. It comes on top of the page size: a full first page then has 21
    // folders.
    if (page == 0 && listed == homeFolder() + QStringLiteral("/Desktop")) {
        dirs.prepend(kMyComputer);
    }
    response.set_content(catalogJson(dirs, files).toStdString(), "text/json");
    response.status = HttpStatus::Ok;
    // Emitted only after a listing was produced, so refused or missing folders are not announced.
    TransferResult listing;
    listing.info = listed;
    listing.code = QLatin1String(ResultCode::AccessInUse);
    emit sigTransferResult(listing, 0);
}

// Keeps the lists when the same path is asked again, otherwise leaves empty ones under the new
// path. It takes the mutex itself, so a caller must not hold it.
void ServedFiles::forgetOtherCatalog(const QString& path)
{
    QMutexLocker lock(&m_servedFolderMutex);
    if (servedFolder.path != path) {
        servedFolder = CatalogCache{path, {}, {}};
    }
}

// Page 0 reads the folder and replaces the cache; later pages are cut from those lists. Entries
// thus do not shift between pages when the folder changes meanwhile. A later page of a folder that
// is not in the cache comes out empty, so the phone has to start at page 0.
std::pair<QStringList, QStringList> ServedFiles::catalogPage(const QString& path, const QString& folder, int page)
{
    if (page == 0) {
        // Read before the lock: the cache changes in one step, so no listing sees lists of another folder.
        const QDir dir(folder);
        // Links to folders are listed among the folders, links to files nowhere. Hidden entries
        // are left out of both lists because QDir::Hidden is not asked for.
        CatalogCache read{path, sortedPaths(dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)),
                          sortedPaths(dir.entryInfoList(QDir::Files | QDir::NoSymLinks))};
        // Released at the end of this branch; the lock below takes the same mutex again and would
        // otherwise wait for itself.
        QMutexLocker lock(&m_servedFolderMutex);
        servedFolder = std::move(read);
    } else {
        forgetOtherCatalog(path);
    }
    QMutexLocker lock(&m_servedFolderMutex);
    // A reference into the cache, valid only under the lock. The returned lists are built before
    // the lock is released.
    const QStringList& dirs = servedFolder.dirs;
    const int start = kPageSize * page;
    // More subfolders follow after this page, so it is full and has no room for files. With 45
    // subfolders this holds for pages 0 and 1.
    if (kPageSize * (page + 1) < dirs.size()) {
        return {dirs.mid(start, kPageSize), {}};
    }
    // Files start on the page that reaches the end of the subfolders.
    const int firstFilePage = std::max(0, (dirs.size() + kPageSize - 1) / kPageSize - 1);
    // With 45 subfolders, firstFilePage is 64 / 20 - 1 = 2: page 2 carries the last 5 subfolders
    // and files 0 to 19, page 3 no subfolders and files 20 to 39. Without subfolders the formula
    // gives -1, which max() lifts to 0. mid() returns an empty list past the end.
    return {dirs.mid(start, kPageSize), servedFolder.files.mid(kPageSize * (page - firstFilePage), kPageSize)};
}

QString ServedFiles::catalogJson(const QStringList& dirs, const QStringList& files)
{
    QJsonArray dirList;
    for (const QString& dir : dirs) {
        dirList.append(listingEntry(dir, false));
    }
    QJsonArray fileList;
    for (const QString& file : files) {
        fileList.append(listingEntry(file, true));
    }
    const QJsonObject data{{QStringLiteral("dirList"), dirList}, {QStringLiteral("fileList"), fileList}};
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("rtnData"), data}}).toJson();
    // Puts the indented text on one line. Only layout is lost: a line break inside a file name is
    // written as an escape in JSON and survives.
    return QString::fromUtf8(text).remove(QLatin1Char('\n'));
}

// Steps of 1024 with two decimals above plain bytes: 1023 gives "1023B" and 1536 gives "1.50KB".
// The unit is chosen before rounding, so 1048575 reads "1024.00KB". GB is the largest unit, so
// 2048 GB is not shortened further.
QString ServedFiles::formatSize(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes < kKiB) {
        return QString::number(bytes) + QStringLiteral("B");
    }
    const auto scaled = [bytes](qint64 unit, const char* name) {
        return QString::number(static_cast<double>(bytes) / unit, 'f', 2) + QLatin1String(name);
    };
    if (bytes < kMiB) {
        return scaled(kKiB, "KB");
    }
    return bytes < kGiB ? scaled(kMiB, "MB") : scaled(kGiB, "GB");
}

// Sends one piece and returns; the library calls again with what remains until the promised length
// is reached. Returning false ends the reply, also when the write to the phone fails.
bool ServedFiles::readFileChunk(QFile& file, size_t length, httplib::DataSink& sink)
{
    char buffer[kChunkBytes];
    const qint64 wanted = std::min<qint64>(kChunkBytes, static_cast<qint64>(length));
    const qint64 read = file.read(buffer, wanted);
    // A file that shrank or failed ends the reply rather than leave the library asking again.
    if (read <= 0) {
        qCWarning(daemonLog).noquote() << "read file error:" << file.fileName();
        return false;
    }
    return sink.write(buffer, static_cast<size_t>(read));
}

void ServedFiles::downloadService(const httplib::Request& request, httplib::Response& response)
{
    if (!admitFileRequest(request, response)) {
        return;
    }
    const QJsonObject body = RouteJson::objectBody(request.body);
    const QString path = RouteJson::requiredMember(body, "filePath");
    // Only logged: the missing member reads "" below, which becomes offset 0 and sends the file
    // from its start.
    if (!body.contains(QLatin1String("offset"))) {
        qCWarning(daemonLog) << "error version";
    }
    // Parsed unsigned and then cast, so a number beyond the signed range turns negative:
    // 18446744073709551615 becomes -1 and is caught by the range test below.
    const qint64 offset = static_cast<qint64>(RouteJson::member(body, "offset").toULongLong());
    qInfo() << "offset : " << offset;
    const std::optional<HomePath> place = requestedPlace(path, response);
    if (!place) {
        return;
    }
    // A missing path becomes a null file, so that it ends in the same branch as a file that cannot
    // be opened.
    const std::shared_ptr<QFile> file = place->place == HomePath::Missing
                                            ? nullptr
                                            : openRegularFile(place->resolved, QDir(homeFolder()).canonicalPath());
    if (!file) {
        qCWarning(daemonLog).noquote() << "open file error, file path: " + logText(path);
        return;
    }
    const qint64 size = file->size();
    qInfo() << "file size : " << size << "app download file size : " << size - offset;
    // Resumes a download: for a file of 100 bytes and offset 40, the file is placed at byte 40 and
    // 60 bytes are streamed. An offset equal to the size leaves nothing to send, so a finished
    // download and an empty file both get an Ok without content.
    if (offset < 0 || offset >= size || !file->seek(offset)) {
        return;
    }
    streamFile(response, file, size - offset, "download servide finish");
}

void ServedFiles::thumbnailService(const httplib::Request& request, httplib::Response& response)
{
    if (!admitFileRequest(request, response)) {
        return;
    }
    const QJsonObject body = RouteJson::objectBody(request.body);
    const QString path = RouteJson::requiredMember(body, "filePath");
    const std::optional<HomePath> requested = requestedPlace(path, response);
    if (!requested) {
        return;
    }
    const HomePath& place = *requested;
    // A few asks of one file are served at once; more would only hold a thread each while they wait for the same
    // decode: they are answered as a refused picture is.
    const std::unique_ptr<ThumbnailAsks::Place> asked =
        m_thumbnailAsks.take(place.resolved, DaemonSettings::instance().thumbnailAsksPerFile());
    // Null when the file already has its full number of asks; the reply is then Ok without
    // content. Otherwise the place is held until the route returns.
    if (!asked) {
        return;
    }
    const std::shared_ptr<QFile> original = place.place == HomePath::Missing
                                                ? nullptr
                                                : openRegularFile(place.resolved, QDir(homeFolder()).canonicalPath());
    if (!original) {
        qCWarning(daemonLog) << "file not exist";
        return;
    }
    // Looks at the content as well as the name, which may move the read position of original;
    // later readers go back to the start first.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(place.resolved, original.get());
    const QString kind = mimeKind(type);
    QString sent;
    if (kind == QLatin1String("image")) {
        // Decoded from the file whose type was checked, never from its name again: the name may lead elsewhere now.
        ScaledPicture decoded;
        // decoded lives outside the callback because markedThumbnail hands back only a file name;
        // the reason for a missing picture would be lost otherwise.
        sent = markedThumbnail(place.resolved, [&original, &decoded] {
            decoded = readScaledPicture(*original, YvThumbnailProvider::Large,
                                        DaemonSettings::instance().pictureDecodeBytes());
            return decoded.image;
        });
        // A phone that asks one picture over and over gets its outcome logged once: a log written for every ask
        // can hold every handler thread in its write.
        if (decoded.tooLarge) {
            if (!decoded.repeated) {
                qInfo().noquote() << "picture too large to decode:" << logText(path);
            }
            return;
        }
        if (sent.isEmpty()) {
            if (!decoded.repeated) {
                qCWarning(daemonLog) << "create thumbnail failed";
            }
            // The original stands in for the thumbnail that could not be made. The type check and
            // the decode have moved its position, hence the seek.
            if (original->seek(0) && original->size() > 0) {
                streamFile(response, original, original->size(), nullptr);
            }
            return;
        }
    } else if (kind == QLatin1String("video") || kind == QLatin1String("application/vnd.rn-realmedia")) {
        sent = markedThumbnail(place.resolved, [&place] { return VideoThumbnail::runTool(place.resolved); });
    } else {
        qInfo().noquote() << "file type:" + type.name() + " will not create thumbnail";
    }
    // Reached with an empty name for types without thumbnails and for videos whose thumbnail
    // failed; both are answered Ok without content.
    if (sent.isEmpty()) {
        return;
    }
    // Shared because the streaming callbacks use the file after this route has returned.
    const auto file = std::make_shared<QFile>(sent);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(daemonLog).noquote() << "open thumbnailFileName error: " + file->errorString() +
                                              "  thumbnailFileName path: " + sent;
        return;
    }
    if (file->size() > 0) {
        streamFile(response, file, file->size(), nullptr);
    }
}

void ServedFiles::hashTabService(const httplib::Request& request, httplib::Response& response)
{
    if (!admitFileRequest(request, response)) {
        return;
    }
    // The path travels in a header, percent-encoded, rather than in a JSON body. An absent header
    // reads as empty and is answered BadRequest below.
    const QString path =
        QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromStdString(request.get_header_value("name"))));
    qInfo().noquote() << "apply md5,file name: " + logText(path);
    if (path.isEmpty()) {
        qInfo() << "filePath is empty";
        response.status = HttpStatus::BadRequest;
        return;
    }
    const HomePath place = homePath(path);
    if (refusedOutside(place, response)) {
        return;
    }
    // Null for a missing path, which then gives an empty digest.
    const std::unique_ptr<QFile> file =
        place.place == HomePath::Inside ? openRegularFile(place.resolved, QDir(homeFolder()).canonicalPath()) : nullptr;
    // Reading a large file takes minutes: it stops once the phone no longer waits for its digest.
    const AskerWatch asker(request);
    const QString md5 = file ? cachedFileMd5Hex(*file, place.resolved, [&asker] { return asker.gone(); }) : QString();
    // Sent with status 200 even without a digest, so the phone has to recognise a failure by the
    // empty "MD5".
    RouteJson::answerJson(response, QJsonObject{{QStringLiteral("MD5"), md5}});
}

void ServedFiles::deleteService(const httplib::Request& request, httplib::Response& response)
{
    if (!admitFileRequest(request, response)) {
        return;
    }
    const QJsonObject body = RouteJson::objectBody(request.body);
    const QString path = RouteJson::requiredMember(body, "filePath");
    const QString type = RouteJson::requiredMember(body, "fileType");
    if (path.isEmpty() || type.isEmpty()) {
        qCWarning(daemonLog) << "request parameters error";
        return;
    }
    // Works on the entry and not on its target: deleting a link moves the link to the trash and
    // leaves the file it leads to in place.
    const HomePath place = movableEntry(path);
    if (refusedOutside(place, response)) {
        return;
    }
    if (place.place == HomePath::Missing) {
        qCWarning(daemonLog).noquote() << "path: " + logText(path) + "  not exist";
        return;
    }
    const QFileInfo info(place.entry);
    // The phone's type has to agree with what is on disk now, so a folder is not trashed on a
    // request for a file. Both tests follow links: a link to a folder counts as "folder".
    const bool isFile = type == QLatin1String("file") && info.isFile();
    const bool isFolder = type == QLatin1String("folder") && info.isDir();
    if (!isFile && !isFolder) {
        qInfo().noquote() << "The file does not match the type，filename : " + logText(path) +
                                 "  filetype: " + logText(type);
        return;
    }
    const QString what = isFile ? QStringLiteral("delete file: ") : QStringLiteral("delete folder: ");
    // The trash gets a free name and the information file that lets the user restore the entry.
    if (moveToTrash(place.entry)) {
        qInfo().noquote() << what + logText(path) + "  success";
        response.status = HttpStatus::Ok;
    } else {
        qCWarning(daemonLog).noquote() << what + logText(path) + "  error";
        response.status = HttpStatus::ServerError;
    }
}

void ServedFiles::renameService(const httplib::Request& request, httplib::Response& response)
{
    if (!admitFileRequest(request, response)) {
        return;
    }
    const QJsonObject body = RouteJson::objectBody(request.body);
    const QString path = RouteJson::requiredMember(body, "filePath");
    const QString newName = RouteJson::requiredMember(body, "newName");
    // A name that receivedFileName would change is turned down rather than corrected, so the phone
    // never ends up with a name it did not ask for.
    if (path.isEmpty() || newName.isEmpty() || receivedFileName(newName) != newName) {
        qCWarning(daemonLog) << "request parameters error";
        return;
    }
    const HomePath place = movableEntry(path);
    if (refusedOutside(place, response)) {
        return;
    }
    // Built on the entry's own folder, so a link is renamed where it lies. For a missing path
    // entry is empty and this text has no meaning; the test for Inside below keeps it out of the
    // rename.
    const QString newPath = QFileInfo(place.entry).absolutePath() + QLatin1Char('/') + newName;
    qInfo().noquote() << "rename service newName:" + logText(newPath);
    // Never replaces an entry at the new path.
    if (place.place == HomePath::Inside && ::renameat2(AT_FDCWD, QFile::encodeName(place.entry).constData(), AT_FDCWD,
                                                       QFile::encodeName(newPath).constData(), RENAME_NOREPLACE) == 0) {
        qInfo() << "rename   success";
        response.status = HttpStatus::Ok;
    } else {
        // A missing entry, a name already taken and other failures of the call are answered alike.
        // RENAME_NOREPLACE makes the kernel check the new name and rename in one step, so no entry
        // created in between can be overwritten.
        response.status = HttpStatus::ServerError;
    }
}
