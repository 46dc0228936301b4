// ServedFiles: the desktop's files served to the phone: folder pages, downloads, thumbnails, MD5, trash and rename,
// and the user's grant of access to them that a phone of another account needs.
#pragma once

#include "thumbnailasks.h"
#include "transferresult.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <utility>

class PhoneJobLink;
class QFile;
class TransServiceHost;
class UserQuestions;

class ServedFiles : public QObject
{
    Q_OBJECT
public:
    // Seconds since the epoch.
    using Clock = std::function<qint64()>;

    // An empty clock is the system's.
    ServedFiles(TransServiceHost& host, const PhoneJobLink& link, UserQuestions& questions, Clock clock = Clock());

    // Routes; they may run at the same time on the server's threads.
    void listCatalogService(const httplib::Request& request, httplib::Response& response);
    void downloadService(const httplib::Request& request, httplib::Response& response);
    void thumbnailService(const httplib::Request& request, httplib::Response& response);
    void hashTabService(const httplib::Request& request, httplib::Response& response);
    void deleteService(const httplib::Request& request, httplib::Response& response);
    void renameService(const httplib::Request& request, httplib::Response& response);
    // The phone asks for access to the computer's files; a yes of the user is stamped with the clock's time.
    void applyAuthService(const httplib::Request& request, httplib::Response& response);

    // When the user last let the phone access the computer's files; 0 before.
    qint64 accessTime() const { return m_accessTime; }

    // The listing JSON of subfolder and file paths, as one line of indented text.
    static QString catalogJson(const QStringList& dirs, const QStringList& files);
    // 1023B, 1.50KB, 1.00MB, 1.00GB
    static QString formatSize(qint64 bytes);
    // Sends the next bytes of the open file, at most length; false, ending the reply, when none could be read.
    static bool readFileChunk(QFile& file, size_t length, httplib::DataSink& sink);

signals:
    // "150001" for a listing served, "150000" for an access request. Emitted on a server thread.
    void sigTransferResult(const TransferResult& transResult, qulonglong context);

private:
    // A phone of another account needs a yes to its access request, no older than the setting allows.
    bool accessAllowed() const;
    // The ticket and access checks; false with the status set when the route must end.
    bool admitFileRequest(const httplib::Request& request, httplib::Response& response) const;
    // Empties the catalog cache when it holds another path.
    void forgetOtherCatalog(const QString& path);
    // The subfolders and files of a page; page 0 reads the folder into the cache, later pages come from it.
    std::pair<QStringList, QStringList> catalogPage(const QString& path, const QString& folder, int page);

    TransServiceHost& m_host;
    const PhoneJobLink& m_link;
    UserQuestions& m_questions;
    const Clock m_clock;
    // When the user last let the phone access the computer's files, in seconds since the epoch.
    std::atomic<qint64> m_accessTime{0};
    ThumbnailAsks m_thumbnailAsks;

    // The last listed path as received, with the paths of its folder read at its page 0.
    struct CatalogCache
    {
        QString path;
        QStringList dirs;
        QStringList files;
    };
    QMutex m_servedFolderMutex; // covers servedFolder
    CatalogCache servedFolder;
};
