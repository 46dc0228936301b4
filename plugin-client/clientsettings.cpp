// ClientSettings: every default named in one place; a key in the file overrides it.
#include "clientsettings.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

#include <dlfcn.h>

namespace {

// Holds the one settings object of the process: null until the first load(), then replaced by each
// later one. It returns a reference to the pointer, so that load() can exchange the object and
// instance() can test for null. The pointer is local to the function, so it exists from the first
// call on, however early in the start of the process that comes.
std::unique_ptr<ClientSettings>& current()
{
    static std::unique_ptr<ClientSettings> settings;
    return settings;
}

// The prefix that the plug-in holding this code was installed under, from the folder its library was loaded from;
// empty for a library outside the plug-in folders (a build tree, a test program).
QString installPrefix()
{
    // Zeroed, so that dli_fname is null unless dladdr fills it in.
    Dl_info library{};
    // The function passes its own address, so the loader names the library that holds this code
    // and not the program that loaded it. dladdr returns 0 when no loaded library matches the
    // address.
    if (dladdr(reinterpret_cast<void*>(&installPrefix), &library) == 0 || !library.dli_fname) {
        return {};
    }
    // absolutePath() drops the library's file name and resolves no symbolic links, so the folder
    // is compared as the loader spelled it.
    const QString folder = QFileInfo(QString::fromLocal8Bit(library.dli_fname)).absolutePath();
    for (const QLatin1String below :
         {QLatin1String(PAIRDESK_FILEMANAGER_PLUGIN_FOLDER), QLatin1String(PAIRDESK_DOCK_PLUGIN_FOLDER)}) {
        // The slash in front makes the match start at a whole folder name: were below "lib/p",
        // "/opt/lib/p" would match and "/opt/mylib/p" would not.
        if (folder.endsWith(QLatin1Char('/') + below)) {
            // The further 1 takes off the slash before the matched part. With "/usr/lib/p" and
            // "lib/p" that is 10 - 5 - 1 = 4 characters, "/usr". A plug-in folder directly under
            // the root gives an empty prefix, which callers treat like a library outside an
            // install.
            return folder.left(folder.size() - below.size() - 1);
        }
    }
    return {};
}

} // namespace

ClientSettings::ClientSettings(const QString& path) : m_values(path, keys()) {}

// Loads the settings on the first call, unless load() was called before. Neither the test nor the
// load takes a lock, so the first call has to be over before several threads read settings. The
// reference holds until the next load(), which deletes the object behind it.
const ClientSettings& ClientSettings::instance()
{
    if (!current()) {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // either leads to the default path.
        const QByteArray overridden = qgetenv("PAIRDESK_CLIENT_CONFIG");
        load(overridden.isEmpty() ? defaultPath() : QString::fromLocal8Bit(overridden));
    }
    return *current();
}

void ClientSettings::load(const QString& path)
{
    // The new object is built from the file before the old one is deleted. It is made with new
    // because the constructor is private, out of reach of std::make_unique.
    current().reset(new ClientSettings(path));
    // The picture decoder gets a function instead of values, so each call of it reads the settings
    // current at that time. It is handed over after the reset: called while the pointer was still
    // null, it would enter load() again through instance().
    setPictureDecoderSettings([] { return instance().pictureDecoderSettings(); });
}

QString ClientSettings::defaultPath()
{
    // As the install writes it: in /etc for /usr, else in the prefix's etc folder.
    const QString prefix = installPrefix();
    // A prefix of "/usr/local" gives "/usr/local/etc/pairdesk/pairdesk-client.conf", while "/usr"
    // and an empty prefix both give "/etc/pairdesk/pairdesk-client.conf".
    const QString folder =
        prefix.isEmpty() || prefix == QLatin1String("/usr") ? QStringLiteral("/etc") : prefix + QStringLiteral("/etc");
    return folder + QStringLiteral("/pairdesk/pairdesk-client.conf");
}

const QVector<ClientSettings::Key>& ClientSettings::keys()
{
    // Built once, at the first call, which is also when installedPictureDecoder() is asked; later
    // calls share the table. The accessors below repeat these key names as text, so a key renamed
    // here has to be renamed there too.
    static const QVector<Key> keys{
        {QStringLiteral("bus/authCheckTimeoutMs"), 3000},
        {QStringLiteral("sql/busyTimeoutMs"), 5000},
        {QStringLiteral("sql/lockedRetryMs"), 1000},
        {QStringLiteral("sql/writerStopMs"), 50},
        {QStringLiteral("sql/writerStopCommitMs"), 1000},
        {QStringLiteral("bus/batchCallsInFlight"), 64},
        {QStringLiteral("uploads/stopMs"), 400},
        {QStringLiteral("windows/positionWriteIntervalMs"), 300},
        {QStringLiteral("paths/sysfsNetRoot"), QStringLiteral("/sys/class/net/")},
        {QStringLiteral("bus/networkQueryTimeoutMs"), 3000},
        {QStringLiteral("bus/statusReplyTimeoutMs"), 25000},
        {QStringLiteral("daemon/restartWaitMs"), 30000},
        {QStringLiteral("daemon/restartAttempts"), 3},
        {QStringLiteral("daemon/restartDelayMs"), 1000},
        {QStringLiteral("pairing/countdownTickMs"), 1000},
        {QStringLiteral("phoneview/disconnectWaitMs"), 30000},
        {QStringLiteral("phoneview/thumbnailRequestIntervalMs"), 100},
        {QStringLiteral("dock/countdownTickMs"), 1000},
        {QStringLiteral("album/iconChangeDelayMs"), 100},
        {QStringLiteral("album/iconRetryMs"), 250},
        {QStringLiteral("album/iconRetryWindowMs"), 10000},
        {QStringLiteral("album/iconPollMs"), 500},
        {QStringLiteral("history/recordLookupMs"), 200},
        {QStringLiteral("history/recordWaitMs"), 10000},
        {QStringLiteral("bus/daemonService"), QStringLiteral("com.vorlen.daemon")},
        {QStringLiteral("openwith/applicationsFolders"),
         QStringList{QStringLiteral("/usr/share/applications/"), QStringLiteral("/usr/local/share/applications/"),
                     QStringLiteral("/usr/share/gnome/applications/"),
                     QStringLiteral("/var/lib/flatpak/exports/share/applications"),
                     QStringLiteral("$HOME/.local/share/flatpak/exports/share/applications"),
                     QStringLiteral("$HOME/.local/share/applications")}},
        {QStringLiteral("openwith/mimeInfoCacheFile"), QStringLiteral("/usr/share/applications/mimeinfo.cache")},
        {QStringLiteral("openwith/mimeTypeGroupListFile"),
         QStringLiteral("/usr/share/applications/vorlen/qelu-mimetype.list")},
        {QStringLiteral("openwith/indexRebuildDelayMs"), 2000},
        {QStringLiteral("openwith/pixmapsFolder"), QStringLiteral("/usr/share/pixmaps")},
        {QStringLiteral("paths/warningIconFile"), QStringLiteral("/usr/share/vorlen-pairdesk/images/warning.svg")},
        {QStringLiteral("paths/systemDataFolder"), QStringLiteral("/usr/share")},
        {QStringLiteral("bus/startManagerService"), QStringLiteral("com.vorlen.SessionManager")},
        {QStringLiteral("bus/screenshotService"), QStringLiteral("com.vorlen.Screenshot")},
        {QStringLiteral("dock/relayTextShownMs"), 10000},
        {QStringLiteral("records/phoneTextBytes"), 1048576},
        {QStringLiteral("records/phoneTextsBytes"), 16777216},
        {QStringLiteral("dock/sendFinishedShownMs"), 2000},
        {QStringLiteral("paths/videoThumbnailTool"),
         QStringLiteral("/usr/lib/x86_64-linux-gnu/qelu-file-manager/tools/thumbnail/video")},
        {QStringLiteral("timers/thumbnailToolTimeoutMs"), 30000},
        {QStringLiteral("pictures/decodeBytes"), 268435456},
        {QStringLiteral("paths/pictureDecoder"), installedPictureDecoder()},
        {QStringLiteral("timers/pictureDecodeTimeoutMs"), 4000},
        {QStringLiteral("timers/pictureDecodeSpinUs"), 150},
        {QStringLiteral("timers/pictureFirstTryMs"), 1000},
        {QStringLiteral("timers/pictureHelperWaitMs"), 5000},
        {QStringLiteral("timers/pictureHelperCheckMs"), 1000},
        {QStringLiteral("timers/pictureHelperStallMs"), 2000},
        {QStringLiteral("pictures/decoders"), 2},
    };
    return keys;
}

// Like the other number accessors, it converts on every call and checks no range; toInt() turns
// text that is no number into 0.
int ClientSettings::authCheckTimeoutMs() const
{
    return value(QStringLiteral("bus/authCheckTimeoutMs")).toInt();
}

int ClientSettings::sqlBusyTimeoutMs() const
{
    return value(QStringLiteral("sql/busyTimeoutMs")).toInt();
}

int ClientSettings::recordLockedRetryMs() const
{
    return value(QStringLiteral("sql/lockedRetryMs")).toInt();
}

int ClientSettings::recordWriterStopMs() const
{
    return value(QStringLiteral("sql/writerStopMs")).toInt();
}

int ClientSettings::recordWriterStopCommitMs() const
{
    return value(QStringLiteral("sql/writerStopCommitMs")).toInt();
}

// The number comes back unchecked. BatchSend raises it to at least 1, since with a window of 0 it
// would wait for fewer than no calls in flight, which only a stop or a broken batch ends.
int ClientSettings::batchCallsInFlight() const
{
    return value(QStringLiteral("bus/batchCallsInFlight")).toInt();
}

// BatchSend reads this when a wait first sees the stop flag, so the time runs from then. 0 ends
// the wait at once; -1 must not be used, as QDeadlineTimer takes it for no limit.
int ClientSettings::uploadStopMs() const
{
    return value(QStringLiteral("uploads/stopMs")).toInt();
}

int ClientSettings::positionWriteIntervalMs() const
{
    return value(QStringLiteral("windows/positionWriteIntervalMs")).toInt();
}

int ClientSettings::networkQueryTimeoutMs() const
{
    return value(QStringLiteral("bus/networkQueryTimeoutMs")).toInt();
}

int ClientSettings::statusReplyTimeoutMs() const
{
    return value(QStringLiteral("bus/statusReplyTimeoutMs")).toInt();
}

int ClientSettings::daemonRestartWaitMs() const
{
    return value(QStringLiteral("daemon/restartWaitMs")).toInt();
}

int ClientSettings::daemonRestartAttempts() const
{
    return value(QStringLiteral("daemon/restartAttempts")).toInt();
}

int ClientSettings::daemonRestartDelayMs() const
{
    return value(QStringLiteral("daemon/restartDelayMs")).toInt();
}

int ClientSettings::countdownTickMs() const
{
    return value(QStringLiteral("pairing/countdownTickMs")).toInt();
}

int ClientSettings::dockCountdownTickMs() const
{
    return value(QStringLiteral("dock/countdownTickMs")).toInt();
}

QString ClientSettings::sysfsNetRoot() const
{
    return value(QStringLiteral("paths/sysfsNetRoot")).toString();
}

// BatchSend calls the daemon by this name until one has answered, then sends the last call to that
// daemon's unique bus name.
QString ClientSettings::daemonService() const
{
    return value(QStringLiteral("bus/daemonService")).toString();
}

QString ClientSettings::startManagerService() const
{
    return value(QStringLiteral("bus/startManagerService")).toString();
}

QString ClientSettings::screenshotService() const
{
    return value(QStringLiteral("bus/screenshotService")).toString();
}

int ClientSettings::mimeIndexRebuildDelayMs() const
{
    return value(QStringLiteral("openwith/indexRebuildDelayMs")).toInt();
}

// Read as 64 bits, like the other byte bounds, so a value in the file may exceed what an int
// holds.
qint64 ClientSettings::phoneTextBytes() const
{
    return value(QStringLiteral("records/phoneTextBytes")).toLongLong();
}

qint64 ClientSettings::phoneTextsBytes() const
{
    return value(QStringLiteral("records/phoneTextsBytes")).toLongLong();
}

int ClientSettings::relayTextShownMs() const
{
    return value(QStringLiteral("dock/relayTextShownMs")).toInt();
}

int ClientSettings::sendFinishedShownMs() const
{
    return value(QStringLiteral("dock/sendFinishedShownMs")).toInt();
}

int ClientSettings::disconnectWaitMs() const
{
    return value(QStringLiteral("phoneview/disconnectWaitMs")).toInt();
}

int ClientSettings::thumbnailRequestIntervalMs() const
{
    return value(QStringLiteral("phoneview/thumbnailRequestIntervalMs")).toInt();
}

int ClientSettings::albumIconChangeDelayMs() const
{
    return value(QStringLiteral("album/iconChangeDelayMs")).toInt();
}

int ClientSettings::albumIconRetryMs() const
{
    return value(QStringLiteral("album/iconRetryMs")).toInt();
}

int ClientSettings::albumIconRetryWindowMs() const
{
    return value(QStringLiteral("album/iconRetryWindowMs")).toInt();
}

int ClientSettings::historyRecordLookupMs() const
{
    return value(QStringLiteral("history/recordLookupMs")).toInt();
}

int ClientSettings::historyRecordWaitMs() const
{
    return value(QStringLiteral("history/recordWaitMs")).toInt();
}

int ClientSettings::albumIconPollMs() const
{
    return value(QStringLiteral("album/iconPollMs")).toInt();
}

QStringList ClientSettings::applicationsFolders() const
{
    // A copy, so the stored list keeps "$HOME" and the home folder is looked up anew on each call.
    QStringList folders = value(QStringLiteral("openwith/applicationsFolders")).toStringList();
    for (QString& folder : folders) {
        // The slash is part of the test, so a bare "$HOME" or a name such as "$HOMES/" stays as
        // written.
        if (folder.startsWith(QLatin1String("$HOME/"))) {
            // Replaces the 5 characters of "$HOME" and keeps the slash: "$HOME/.local" becomes
            // "/home/user/.local" for the home "/home/user".
            folder.replace(0, 5, QDir::homePath());
        }
    }
    return folders;
}

// Returned as the settings hold it: a leading "$HOME" is expanded for applicationsFolders() alone.
QString ClientSettings::mimeInfoCacheFile() const
{
    return value(QStringLiteral("openwith/mimeInfoCacheFile")).toString();
}

QString ClientSettings::mimeTypeGroupListFile() const
{
    return value(QStringLiteral("openwith/mimeTypeGroupListFile")).toString();
}

QString ClientSettings::pixmapsFolder() const
{
    return value(QStringLiteral("openwith/pixmapsFolder")).toString();
}

QString ClientSettings::warningIconFile() const
{
    return value(QStringLiteral("paths/warningIconFile")).toString();
}

// Collects the folders in order of precedence, anew on each call. With the prefix "/usr",
// XDG_DATA_DIRS unset and the default system folder, the result is "/usr/share", then
// "/usr/local/share": the later mentions of "/usr/share" are dropped as duplicates.
QStringList ClientSettings::dataFolders() const
{
    QStringList folders;
    const auto add = [&folders](const QString& folder) {
        // Cleaned before the comparison, so that "/usr/share/" and "/usr/share" count as one
        // folder, which keeps its earliest place. Relative and empty paths are left out.
        const QString clean = QDir::cleanPath(folder);
        if (QDir::isAbsolutePath(clean) && !folders.contains(clean)) {
            folders.append(clean);
        }
    };
    const QString prefix = installPrefix();
    // Without this test an empty prefix would add "/share".
    if (!prefix.isEmpty()) {
        add(prefix + QStringLiteral("/share"));
    }
    // Unset or empty, the session's data folders are those that the base directory rules name.
    QString sessionFolders = qEnvironmentVariable("XDG_DATA_DIRS");
    if (sessionFolders.isEmpty()) {
        sessionFolders = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& folder : sessionFolders.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        add(folder);
    }
    // Added last, so it is searched after all the others, and is there even when XDG_DATA_DIRS
    // names other folders.
    add(value(QStringLiteral("paths/systemDataFolder")).toString());
    return folders;
}

QString ClientSettings::videoThumbnailTool() const
{
    return value(QStringLiteral("paths/videoThumbnailTool")).toString();
}

int ClientSettings::thumbnailToolTimeoutMs() const
{
    return value(QStringLiteral("timers/thumbnailToolTimeoutMs")).toInt();
}

// BoundedPicture passes this bound with each picture it reads. The default is 256 * 1024 * 1024
// bytes.
qint64 ClientSettings::pictureDecodeBytes() const
{
    return value(QStringLiteral("pictures/decodeBytes")).toLongLong();
}

PictureDecoderSettings ClientSettings::pictureDecoderSettings() const
{
    // The function passed here reads through this object, so it must not be called after a load()
    // has replaced the settings. The number of decoders is named by its key; no accessor here
    // reads the helper's path or its timers.
    return pictureDecoderSettingsOf([this](const QString& key) { return value(key); },
                                    QStringLiteral("pictures/decoders"));
}
