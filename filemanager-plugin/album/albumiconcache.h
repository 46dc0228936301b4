// AlbumIconCache: the pictures of an album's rows, read by the bounded decoder on a worker once per version of their
// file, the rows in view first, and kept current by a watch on the album's cache folder, where the daemon writes the
// thumbnails without telling anyone.
#pragma once

#include "albumreadorder.h"
#include "folderfilewatch.h"
#include "scaledpicture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class BackgroundQueue;

class AlbumIconCache : public QObject
{
    Q_OBJECT

public:
    explicit AlbumIconCache(QObject* parent = nullptr);

    // Watches folder for files that appear or change there, in place of the folder watched before. Files missing
    // outside a watched folder are looked for every poll interval.
    void setFolder(const QString& folder);
    // The picture of the file at path; a null icon while the file is missing, is being read or does not decode
    // (refused by the bound, too). The first call for a path starts reading the file, later calls only look into
    // the cache; iconsChanged tells when the picture is there. Each call counts as a showing: of the pictures waiting
    // to be read, the one shown last is read first, so the rows in view come before any number of rows scrolled past.
    QIcon icon(const QString& path);

signals:
    // The pictures of these files appeared, changed or went away.
    void iconsChanged(const QStringList& paths);

private:
    enum class State
    {
        Missing,
        Reading,
        Undecodable,
        Decoded
    };
    struct Entry
    {
        State state = State::Missing;
        QIcon icon;
        QDateTime modified; // of the file version last read
        qint64 size = -1;
        qint64 undecodableSince = 0; // on m_clock
        quint64 lastUse = 0;
        quint64 read = 0; // which read of the file is the latest
    };

    void look(const QString& path, Entry& entry);
    void pictureRead(const QString& path, quint64 read, const ScaledPicture& picture);
    // Reads again the files of the entries that which selects and whose file changed; announces the pictures
    // that changed.
    void recheck(const std::function<bool(const QString& path, const Entry&)>& which);
    // Rechecks the entries of the files that the watch named since the last time.
    void recheckChanged();
    bool retrying(const Entry& entry) const;
    bool polled(const QString& path, const Entry& entry) const;
    void updateTimers();
    void evictLeastUsed();
    // The read queue with the fewest pictures waiting.
    BackgroundQueue& freestReads() const;

    QHash<QString, Entry> m_entries; // by file path
    // One queue a picture decoder, so that a picture held to the decode's time limit holds up only its own queue;
    // results go with the cache. Each step reads the picture that m_order puts first when the step starts.
    std::vector<BackgroundQueue*> m_reads;
    std::shared_ptr<AlbumReadOrder> m_order = std::make_shared<AlbumReadOrder>();
    quint64 m_readCount = 0;
    FolderFileWatch m_watch;
    QString m_folder;       // without a final "/"
    bool m_watched = false; // m_folder is under watch
    QTimer m_coalesce;      // gathers the folder's changes into one recheck
    // The files that changed since the last recheck; only these are looked at again, unless changes were lost.
    QSet<QString> m_changed;
    bool m_changesLost = false;
    QTimer m_retry; // reads again files that did not decode yet
    QTimer m_poll;  // looks for missing files that no watch covers
    int m_retryWindowMs;
    QElapsedTimer m_clock;
    quint64 m_uses = 0;
    int m_decodedCount = 0;
};
