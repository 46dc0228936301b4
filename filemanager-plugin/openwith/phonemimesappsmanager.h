// PhoneMimesAppsManager: the index of installed applications by MIME type, and the desktop's default applications.
#pragma once

#include "desktopfile.h"

#include <QFileInfo>
#include <QMap>
#include <QMimeType>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class MimeAppsWorker;
class QThread;

// One whole build of the index; a build fills its own and the GUI thread installs it at once.
struct MimeAppsIndex
{
    // Builds are numbered as they start: a build that started before the installed one is dropped.
    quint64 sequence = 0;
    QStringList desktopFiles;
    QMap<QString, QStringList> mimeApps;
    QMap<QString, QStringList> qeluMimeTypes;
    QMap<QString, DesktopFile> videoMimeApps;
    QMap<QString, DesktopFile> imageMimeApps;
    QMap<QString, DesktopFile> textMimeApps;
    QMap<QString, DesktopFile> audioMimeApps;
    QMap<QString, DesktopFile> desktopObjs;
};

class PhoneMimesAppsManager : public QObject
{
    Q_OBJECT

public:
    ~PhoneMimesAppsManager() override;

    // The singleton; the first call makes it on the calling (GUI) thread, with its worker's thread, which starts
    // the index watcher and builds the first index.
    static PhoneMimesAppsManager* instance();

    // Rebuilds the whole index. On the GUI thread the new index is installed before this returns; on any other
    // thread it is handed to the GUI thread, which installs it when its event loop runs.
    static void initMimeTypeApps();
    // Asks the worker's thread for a rebuild now, after a change that the caller made itself.
    void rebuild();
    // True once an index is installed and every rebuild asked for has been installed.
    bool isReady() const;
    // Runs ready on the GUI thread as soon as isReady(), at once when it is; never once context is gone.
    void whenReady(QObject* context, const std::function<void()>& ready);
    // Desktop-entry paths that can open the type: from the closest level of the type's ancestry that has any.
    static QStringList getRecommendedAppsByQio(const QMimeType& type);

    // GIO's default application of the type: its desktop-file id, or "".
    static QString getDefaultAppByMimeType(const QMimeType& type);
    static QString getDefaultAppByMimeType(const QString& mimeType);
    // Makes the application of the desktop-entry path app the default for mimeType; true on success.
    static bool setDefautlAppForTypeByGio(const QString& mimeType, const QString& app);
    // The name of the first MIME type matched by the file name's patterns alone, or "".
    static QString getIconName(const QString& fileName);

    static QStringList getApplicationsFolders();
    // The desktop-entry files of the applications folders, in walk order.
    static QStringList getDesktopFiles();
    // Earlier birth time first; files without a birth time after those with one; ties by path.
    static bool lessByDateTime(const QFileInfo& a, const QFileInfo& b);
    static QString getMimeInfoCacheFileRootPath();
    static QString getMimeInfoCacheFilePath();
    static QString getQELUMimeTypeFile();
    // The desktop's extra MIME types by desktop-entry file name.
    static QMap<QString, QStringList> loadQELUMimeTypes();

    static QMimeType getMimeType(const QString& path);
    static QString getMimeTypeByFileName(const QString& path);
    static QString getDefaultAppByFileName(const QString& path);
    static QString getDefaultAppDisplayNameByGio(const QString& mimeType);
    static QString getDefaultAppDisplayNameByMimeType(const QMimeType& type);
    static QString getDefaultAppDesktopFileByMimeType(const QString& mimeType);
    static QStringList getRecommendedAppsByGio(const QString& mimeType);
    static QMap<QString, DesktopFile> getDesktopObjs();
    static void removeOneDupFromList(QStringList& list, QString item);
    static QString getMimeAppsCacheFile();
    static QString getDesktopFilesCacheFile();
    static QString getDesktopIconsCacheFile();

    // The installed index: read and replaced only on the GUI thread.
    static QStringList DesktopFiles;
    static QMap<QString, QStringList> MimeApps;
    static QMap<QString, QStringList> QELU_MimeTypes;
    static QMap<QString, DesktopFile> VideoMimeApps;
    static QMap<QString, DesktopFile> ImageMimeApps;
    static QMap<QString, DesktopFile> TextMimeApps;
    static QMap<QString, DesktopFile> AudioMimeApps;
    static QMap<QString, DesktopFile> DesktopObjs;

signals:
    void requestUpdateCache();
    // A build starts, emitted on the building thread.
    void indexBuildStarted();
    // A new index was installed, on the GUI thread.
    void indexInstalled();

private:
    PhoneMimesAppsManager();
    static MimeAppsIndex buildIndex();
    // Installs the index unless a later build is installed; answer is the number of the rebuild it answers, or 0.
    void install(const MimeAppsIndex& index, quint64 answer = 0);
    // Ends the worker's thread and frees the worker with its watcher, before the application object goes.
    void stopWorker();
    static void stopWorkerOfInstance();

    MimeAppsWorker* m_worker = nullptr;
    QThread* m_workerThread = nullptr;
    // GUI thread only: the installed build, the rebuilds asked for and answered, and who waits for them.
    quint64 m_installedSequence = 0;
    quint64 m_askedRebuilds = 0;
    quint64 m_answeredRebuilds = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};
