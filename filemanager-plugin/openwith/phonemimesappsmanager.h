// PhoneMimesAppsManager: the index of installed applications by MIME type, and the desktop's default applications.
#pragma once

#include "desktopfile.h"

#include <QFileInfo>
#include <QMap>
#include <QMimeType>
#include <QObject>
#include <QStringList>

class MimeAppsWorker;
class QThread;

// One whole build of the index; a build fills its own and the GUI thread installs it at once.
struct MimeAppsIndex
{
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

    // The singleton; the first call makes it, with the index watcher and its thread, on the calling (GUI) thread.
    static PhoneMimesAppsManager* instance();

    // Rebuilds the whole index. On the GUI thread the new index is installed before this returns; on any other
    // thread it is handed to the GUI thread, which installs it when its event loop runs.
    static void initMimeTypeApps();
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
    void install(const MimeAppsIndex& index);
    // Ends the worker's thread and frees the worker with its watcher, before the application object goes.
    void stopWorker();
    static void stopWorkerOfInstance();

    MimeAppsWorker* m_worker = nullptr;
    QThread* m_workerThread = nullptr;
};
