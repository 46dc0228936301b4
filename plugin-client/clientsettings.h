// ClientSettings: time constants and system paths of the plug-in client library, from one INI file.
#pragma once

#include "picturedecoders.h"
#include "settingsfile.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

class ClientSettings
{
public:
    // The settings of this process: the file named by PAIRDESK_CLIENT_CONFIG, else defaultPath().
    static const ClientSettings& instance();
    // Replaces the settings of this process with those of path; only before any thread reads them.
    static void load(const QString& path);
    // The settings file of the prefix the plug-in was installed under (the install writes it there): /etc for /usr
    // and outside an install, else <prefix>/etc.
    static QString defaultPath();

    using Key = SettingsKey;
    // Every key that the client library reads, with its default; an accessor reads no other.
    static const QVector<Key>& keys();

    // Time constants, in milliseconds
    // How long the phone view waits for the daemon's checkMyPhoneAuth answer.
    int authCheckTimeoutMs() const;
    // How long a statement of the record store waits for another process's lock on the file.
    int sqlBusyTimeoutMs() const;
    // A record writer pauses this long before it tries again a batch that another process kept locked past the busy
    // timeout.
    int recordLockedRetryMs() const;
    // How long a record writer that stops (the dock applet going, the process ending) waits for a file that another
    // process keeps locked before what the file keeps out is given up; on a free file everything queued is written.
    int recordWriterStopMs() const;
    // How long the last commit of a writer that a living window stops (the dock applet's) waits for readers of the
    // file: a reader alone does not cost the queued records.
    int recordWriterStopCommitMs() const;
    // How long a send to the phone that the application's quit stops may still take: to count the files that its
    // listing left, or to await the daemon's answer to a batch's last call.
    int uploadStopMs() const;
    // The shortest time between two writes of a window's position while it is dragged.
    int positionWriteIntervalMs() const;
    // How long the pairing dialog waits for the desktop's network daemon (online test, Wi-Fi lookup).
    int networkQueryTimeoutMs() const;
    // How long the pairing page waits for the daemon's answer to its own status request.
    int statusReplyTimeoutMs() const;
    // How long the pairing page waits for a daemon it ended to exit.
    int daemonRestartWaitMs() const;
    // Status requests of the pairing page per "Scan and Connect" before it reports a failed connection.
    int daemonRestartAttempts() const;
    // The pause before the second status request; each later pause is twice the one before.
    int daemonRestartDelayMs() const;
    // One step of the connection-request countdown.
    int countdownTickMs() const;
    // One second of the dock's countdowns: the authorisation question and the access notice.
    int dockCountdownTickMs() const;
    // How long the MIME-type application index waits after the last change of an applications folder.
    int mimeIndexRebuildDelayMs() const;
    // How long the dock's text pop-up stays after the latest text from the phone.
    int relayTextShownMs() const;
    // How long the dock's "Sending finished" stays before the send-progress dialog closes.
    int sendFinishedShownMs() const;
    // How long the phone view shows "Disconnecting..." without the daemon reporting the session's end.
    int disconnectWaitMs() const;
    // The shortest time between two rounds of thumbnail requests of an album page while it scrolls.
    int thumbnailRequestIntervalMs() const;
    // How long an album page gathers changes of its cache folder before it reads the changed pictures.
    int albumIconChangeDelayMs() const;
    // How often an album page reads again a picture file that does not decode yet, and for how long.
    int albumIconRetryMs() const;
    int albumIconRetryWindowMs() const;
    // How often an album page looks for missing picture files when its cache folder cannot be watched.
    int albumIconPollMs() const;
    // How often the history panel looks for the record that the dock writes of an item from the phone, and how long
    // a row waits for it before it counts as a row without a record.
    int historyRecordLookupMs() const;
    int historyRecordWaitMs() const;
    // How long the video thumbnail tool may run before it is killed.
    int thumbnailToolTimeoutMs() const;

    // Bounds
    // How many calls of a batch to the daemon are sent ahead of their answers.
    int batchCallsInFlight() const;
    // The most memory that decoding and scaling one picture from the phone or a peer may take, in bytes.
    qint64 pictureDecodeBytes() const;
    // The helper that decodes pictures, the most time it may take for one, and how many decode at once
    PictureDecoderSettings pictureDecoderSettings() const;
    // The most of a text from the phone, in UTF-8 bytes, that its record and the history keep: a longer text is kept
    // as its first part.
    qint64 phoneTextBytes() const;
    // The most that the records of one phone account's texts from the phone keep together; past it the oldest of
    // them keep only their first part.
    qint64 phoneTextsBytes() const;

    // System paths
    // The folder of the interfaces' sysfs links, which tell physical interfaces from virtual ones.
    QString sysfsNetRoot() const;
    // The folders of desktop entries that the MIME-type application index walks, in order; a leading "$HOME" stands
    // for the home folder.
    QStringList applicationsFolders() const;
    // The system's desktop-entry MIME cache; its folder holds the entries that the cache names.
    QString mimeInfoCacheFile() const;
    // The desktop's list of extra MIME types per desktop-entry file name.
    QString mimeTypeGroupListFile() const;
    // The folder of application pictures where an application's icon is looked for last.
    QString pixmapsFolder() const;
    // The warning picture that the file-manager plug-in installs for its dialogs.
    QString warningIconFile() const;
    // The data folders where a plug-in looks for its files, first found first: the share folder of the prefix it was
    // installed under, the session's data folders (XDG_DATA_DIRS), then the system's.
    QStringList dataFolders() const;
    // The file manager's video thumbnail tool: arguments "256" and a path, a base64 PNG on its output.
    QString videoThumbnailTool() const;

    // Bus names
    // The daemon's bus name: calls go to it and signals are heard only from its owner.
    QString daemonService() const;
    // The desktop's start manager, which launches an application with files.
    QString startManagerService() const;
    // The desktop's screenshot service, which saves a picture for the history panel to send.
    QString screenshotService() const;

private:
    explicit ClientSettings(const QString& path);
    // The file's value of a key of keys(), else its default; the second form also reads a key outside keys().
    QVariant value(const QString& key) const { return m_values.value(key); }

    SettingsFile m_values;
};
