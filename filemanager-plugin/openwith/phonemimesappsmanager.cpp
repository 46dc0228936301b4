// PhoneMimesAppsManager: the singleton, the build of the index and the lookups in it.
#include "phonemimesappsmanager.h"

#include "clientsettings.h"
#include "mimeappsworker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QSettings>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <vector>

// Indexes the installed applications by the MIME types they open and answers lookups from that
// index. A build collects everything in a MimeAppsIndex of its own, on whichever thread asked for
// it, and leaves the static maps alone. The finished index then goes to install on the manager's
// thread, which copies it into the static maps that the lookups read. Builds are numbered as they
// start, so an older one cannot replace a newer one, and rebuild requests are numbered apart from
// them to tell when callbacks waiting for the index may run.
QStringList PhoneMimesAppsManager::DesktopFiles;
QMap<QString, QStringList> PhoneMimesAppsManager::MimeApps;
QMap<QString, QStringList> PhoneMimesAppsManager::QELU_MimeTypes;
QMap<QString, DesktopFile> PhoneMimesAppsManager::VideoMimeApps;
QMap<QString, DesktopFile> PhoneMimesAppsManager::ImageMimeApps;
QMap<QString, DesktopFile> PhoneMimesAppsManager::TextMimeApps;
QMap<QString, DesktopFile> PhoneMimesAppsManager::AudioMimeApps;
QMap<QString, DesktopFile> PhoneMimesAppsManager::DesktopObjs;

namespace {

// Numbers the builds of the process as they start, on whichever thread.
std::atomic<quint64> buildsStarted{0};

// The lines of a text file, read as UTF-8; false when the file cannot be opened.
template <typename LineHandler> bool forEachLine(QFile& file, LineHandler handle)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    QTextStream stream(&file);
    // Without this, Qt 5 would decode the file by the user's locale.
    stream.setCodec("UTF-8");
    QString line;
    while (stream.readLineInto(&line)) {
        handle(line);
    }
    return true;
}

// The desktop-entry files below one folder: subfolders included, hidden names and linked folders left out.
QStringList desktopFilesIn(const QString& folder)
{
    QStringList files;
    // The cleaned folder keeps doubled or trailing slashes out of the paths, which serve as map
    // keys later. A link to a file is listed like a file.
    QDirIterator walk(QDir::cleanPath(folder), {QStringLiteral("*.desktop")},
                      QDir::Files | QDir::NoDotAndDotDot | QDir::CaseSensitive, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        files.append(walk.next());
    }
    return files;
}

// Where a file goes in the birth-time order: files with a birth time first, earliest first, then by path.
struct BirthOrder
{
    explicit BirthOrder(const QFileInfo& file) : path(file.filePath())
    {
        const QDateTime born = file.birthTime();
        known = born.isValid();
        // Files without a birth time all get 0 here, so among themselves only the path decides.
        msecs = known ? born.toMSecsSinceEpoch() : 0;
    }

    bool operator<(const BirthOrder& other) const
    {
        // False sorts before true, hence the negated flag. With /a born at 2000, /b born at 1000
        // and /c without a birth time, the keys are (false, 2000, /a), (false, 1000, /b) and
        // (true, 0, /c), which gives /b, /a, /c.
        return std::make_tuple(!known, msecs, path) < std::make_tuple(!other.known, other.msecs, other.path);
    }

    QString path;
    bool known;
    qint64 msecs;
};

// Every conversion of a local time reads the time zone again, so a build converts each file's time once.
class BirthOrders
{
public:
    QStringList sorted(const QStringList& paths)
    {
        std::vector<BirthOrder> files;
        files.reserve(paths.size());
        for (const QString& path : paths) {
            // An entry that declares several types comes through here once for each type with more
            // than one declarer. The stored key spares the file system and also keeps the entry's
            // place consistent across those types.
            auto known = m_orders.constFind(path);
            if (known == m_orders.constEnd()) {
                known = m_orders.insert(path, BirthOrder(QFileInfo(path)));
            }
            files.push_back(*known);
        }
        std::stable_sort(files.begin(), files.end());
        QStringList sortedPaths;
        for (const BirthOrder& file : files) {
            sortedPaths.append(file.path);
        }
        return sortedPaths;
    }

private:
    QHash<QString, BirthOrder> m_orders;
};

// Desktop-entry names of the system MIME cache under four type prefixes, each name once in first-seen order.
struct CategoryNames
{
    QStringList audio;
    QStringList image;
    QStringList text;
    QStringList video;

    QStringList* listFor(const QString& type)
    {
        if (type.startsWith(QLatin1String("audio"))) {
            return &audio;
        }
        if (type.startsWith(QLatin1String("image"))) {
            return &image;
        }
        if (type.startsWith(QLatin1String("text"))) {
            return &text;
        }
        if (type.startsWith(QLatin1String("video"))) {
            return &video;
        }
        // Other types, such as application/pdf, and lines such as group headers belong to no
        // category, and the caller skips them.
        return nullptr;
    }
};

void addCategoryEntries(const QStringList& names, QMap<QString, DesktopFile>& category)
{
    for (const QString& name : names) {
        const QString path = QStringLiteral("%1/%2").arg(PhoneMimesAppsManager::getMimeInfoCacheFileRootPath(), name);
        // Names are resolved against the folder that holds the cache file. A name without a file
        // there is dropped, because DesktopFile would make a record without a name or command from
        // it.
        if (QFileInfo::exists(path)) {
            category.insert(path, DesktopFile(path));
        }
    }
}

void readMimeInfoCache(MimeAppsIndex& index)
{
    QFile cache(PhoneMimesAppsManager::getMimeInfoCacheFilePath());
    CategoryNames names;
    const bool read = forEachLine(cache, [&names](const QString& line) {
        QStringList* list = names.listFor(line.section(QLatin1Char('='), 0, 0));
        if (!list) {
            return;
        }
        // For "image/png=a.desktop;b.desktop;" the type is "image/png" and the split gives
        // "a.desktop", "b.desktop" and an empty piece after the last semicolon, which the loop
        // drops.
        const QStringList entries = line.mid(line.lastIndexOf(QLatin1Char('=')) + 1).split(QLatin1Char(';'));
        for (const QString& entry : entries) {
            if (!entry.isEmpty() && !list->contains(entry)) {
                list->append(entry);
            }
        }
    });
    // Without the cache the four category maps stay empty, but the rest of the index is still
    // delivered.
    if (!read) {
        qDebug() << "failed to read mime info cache file:" << cache.errorString();
        return;
    }
    addCategoryEntries(names.audio, index.audioMimeApps);
    addCategoryEntries(names.image, index.imageMimeApps);
    addCategoryEntries(names.text, index.textMimeApps);
    addCategoryEntries(names.video, index.videoMimeApps);
}

// The path is left out on purpose of the comparison: two entry files with the same command and
// name, say in two applications folders, count as one application.
bool sameApplication(const DesktopFile& a, const DesktopFile& b)
{
    return a.getExec() == b.getExec() && a.getLocalName() == b.getLocalName();
}

} // namespace

PhoneMimesAppsManager::PhoneMimesAppsManager() : m_worker(new MimeAppsWorker(nullptr)), m_workerThread(new QThread)
{
    // Qt chooses between a direct and a queued call at each emit, so connecting before
    // moveToThread still makes updateCache run on the worker's thread.
    connect(this, &PhoneMimesAppsManager::requestUpdateCache, m_worker, &MimeAppsWorker::updateCache);
    // The walk of the entries to watch runs there too, before the first build that rebuild() below asks for.
    connect(m_workerThread, &QThread::started, m_worker, &MimeAppsWorker::startWatch);
    // Runs on the worker's thread as it ends: its timer can only be stopped there.
    connect(m_workerThread, &QThread::finished, m_worker, &MimeAppsWorker::stopUpdates);
    // Qt refuses to move an object that has a parent, which is why the worker is made without one
    // and deleted by hand in stopWorker.
    m_worker->moveToThread(m_workerThread);
    m_workerThread->start();
    rebuild();
    // The singleton outlives the application object; its thread must end before that object goes.
    qAddPostRoutine(&PhoneMimesAppsManager::stopWorkerOfInstance);
}

PhoneMimesAppsManager::~PhoneMimesAppsManager()
{
    // An application object destroyed after the manager would otherwise run the routine on a
    // manager that no longer exists.
    qRemovePostRoutine(&PhoneMimesAppsManager::stopWorkerOfInstance);
    stopWorker();
}

PhoneMimesAppsManager* PhoneMimesAppsManager::instance()
{
    // The manager belongs to the thread that calls this first, and indexes are installed there.
    // The worker's first build also calls instance() and, if the constructor is still running,
    // waits here until it has returned; the constructor must therefore never wait for the worker.
    static PhoneMimesAppsManager manager;
    return &manager;
}

void PhoneMimesAppsManager::stopWorkerOfInstance()
{
    instance()->stopWorker();
}

void PhoneMimesAppsManager::stopWorker()
{
    // Both the post routine and the destructor come here; the pointers nulled below make the
    // second call do nothing.
    if (!m_workerThread) {
        return;
    }
    m_workerThread->quit();
    // quit() takes effect only once the worker is back in its event loop, so this waits for a
    // running build to end. stopUpdates has run by then as well, and the worker can be deleted
    // from this thread.
    m_workerThread->wait();
    delete m_worker;
    delete m_workerThread;
    m_worker = nullptr;
    m_workerThread = nullptr;
}

// On the manager's own thread this blocks for the whole build and the new index is in place on
// return. From another thread the lookups change only after the manager's event loop has run the
// queued install. Neither way passes the number of a rebuild() request.
void PhoneMimesAppsManager::initMimeTypeApps()
{
    PhoneMimesAppsManager* manager = instance();
    const MimeAppsIndex index = buildIndex();
    if (QThread::currentThread() == manager->thread()) {
        manager->install(index);
    } else {
        QMetaObject::invokeMethod(
            manager, [manager, index] { manager->install(index); }, Qt::QueuedConnection);
    }
}

void PhoneMimesAppsManager::rebuild()
{
    // The number travels with the build and comes back to install as its answer. After two quick
    // calls, answer 1 leaves isReady() false and answer 2 makes it true.
    const quint64 asked = ++m_askedRebuilds;
    QMetaObject::invokeMethod(
        m_worker,
        [this, asked] {
            const MimeAppsIndex index = buildIndex();
            QMetaObject::invokeMethod(
                this, [this, index, asked] { install(index, asked); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool PhoneMimesAppsManager::isReady() const
{
    // Builds are numbered from 1, so the first test asks for at least one installed index. The
    // second fails while a newer request is open: with 3 asked and 2 answered, callers still wait.
    return m_installedSequence > 0 && m_answeredRebuilds == m_askedRebuilds;
}

// The callback may run inside this call, before it returns. A null context does not prevent that,
// but a callback that has to wait is skipped by install if its context is null by then.
void PhoneMimesAppsManager::whenReady(QObject* context, const std::function<void()>& ready)
{
    if (isReady()) {
        ready();
    } else {
        m_waiting.emplace_back(context, ready);
    }
}

MimeAppsIndex PhoneMimesAppsManager::buildIndex()
{
    const QCoreApplication* application = QCoreApplication::instance();
    qInfo() << "getMimeTypeApps in" << QThread::currentThread() << (application ? application->thread() : nullptr);
    // Emitted on the building thread, so receivers living on other threads get it through their
    // event loops.
    emit instance()->indexBuildStarted();

    MimeAppsIndex index;
    // Taken before any file is read, so that a higher number means a build that began its reading
    // later.
    index.sequence = ++buildsStarted;
    index.qeluMimeTypes = loadQELUMimeTypes();

    QMap<QString, QStringList> declarers;
    for (const QString& folder : getApplicationsFolders()) {
        for (const QString& path : desktopFilesIn(folder)) {
            const DesktopFile entry(path);
            index.desktopFiles.append(path);
            index.desktopObjs.insert(path, entry);

            QStringList types = entry.getMimeType();
            // The group list is keyed by bare file name: "/usr/share/applications/foo.desktop"
            // picks up the types of the group "foo.desktop".
            types += index.qeluMimeTypes.value(path.section(QLatin1Char('/'), -1));
            // A type named by both sources would otherwise list the same path twice.
            types.removeDuplicates();
            for (const QString& type : qAsConst(types)) {
                // A list ending in a semicolon, such as "image/png;", splits into "image/png" and
                // an empty piece.
                if (!type.isEmpty()) {
                    declarers[type].append(path);
                }
            }
        }
    }
    BirthOrders birthOrders;
    for (auto it = declarers.cbegin(); it != declarers.cend(); ++it) {
        // A type with a single declarer needs no order, which saves reading that file's birth
        // time.
        index.mimeApps.insert(it.key(), it.value().size() > 1 ? birthOrders.sorted(it.value()) : it.value());
    }

    readMimeInfoCache(index);
    return index;
}

void PhoneMimesAppsManager::install(const MimeAppsIndex& index, quint64 answer)
{
    // Counted even when the index itself is dropped below. If build 6 is already installed when
    // build 5 arrives with answer 2, the newer content stays, yet request 2 is settled and its
    // waiters can run.
    m_answeredRebuilds = qMax(m_answeredRebuilds, answer);
    if (index.sequence > m_installedSequence) {
        m_installedSequence = index.sequence;
        DesktopFiles = index.desktopFiles;
        MimeApps = index.mimeApps;
        QELU_MimeTypes = index.qeluMimeTypes;
        VideoMimeApps = index.videoMimeApps;
        ImageMimeApps = index.imageMimeApps;
        TextMimeApps = index.textMimeApps;
        AudioMimeApps = index.audioMimeApps;
        DesktopObjs = index.desktopObjs;
        emit indexInstalled();
    }
    if (!isReady()) {
        return;
    }
    // The list is emptied before the first callback runs, because a callback may call rebuild()
    // and then whenReady(), which would add to the list while it is being walked.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& [context, ready] : waiting) {
        if (context) {
            ready();
        }
    }
}

// Climbs the MIME type hierarchy one level at a time and stops at the first level with an
// application. If nothing opens image/svg+xml, its parent application/xml is tried; an application
// found there ends the search before text/plain. The result is empty when the top is reached
// without a match.
QStringList PhoneMimesAppsManager::getRecommendedAppsByQio(const QMimeType& type)
{
    const QMimeDatabase database;
    QStringList recommended;
    QList<QMimeType> level{type};
    QSet<QString> walked{type.name()};
    while (true) {
        for (const QMimeType& mimeType : qAsConst(level)) {
            qWarning() << "getRecommendedAppsByQio" << mimeType.name();
            // The index is keyed by the names that entries declare, and an entry may still declare
            // an alias of the type.
            const QStringList names = QStringList{mimeType.name()} + mimeType.aliases();
            for (const QString& name : names) {
                for (const QString& path : MimeApps.value(name)) {
                    // The index can lag behind the disk until the next rebuild is installed, so an
                    // application removed meanwhile is filtered out here.
                    if (!QFileInfo::exists(path)) {
                        qWarning() << path << "not exist anymore";
                        continue;
                    }
                    const DesktopFile entry = DesktopObjs.value(path, DesktopFile());
                    const bool listed = std::any_of(recommended.cbegin(), recommended.cend(), [&](const QString& p) {
                        return sameApplication(DesktopObjs.value(p, DesktopFile()), entry);
                    });
                    // Of several entries for the same application, the one met first stays.
                    if (!listed) {
                        recommended.append(path);
                    }
                }
            }
        }
        if (!recommended.isEmpty()) {
            return recommended;
        }
        QList<QMimeType> parents;
        for (const QMimeType& mimeType : qAsConst(level)) {
            // Qt names application/octet-stream as the parent of an unknown type too; an unknown type has none.
            if (!mimeType.isValid()) {
                continue;
            }
            for (const QString& parentName : mimeType.parentMimeTypes()) {
                const QMimeType parent = database.mimeTypeForName(parentName);
                // Two types of one level can share a parent; remembering the names visits it once
                // and keeps the climb finite.
                if (!walked.contains(parent.name())) {
                    walked.insert(parent.name());
                    parents.append(parent);
                }
            }
        }
        if (parents.isEmpty()) {
            return recommended;
        }
        level = parents;
    }
}

QString PhoneMimesAppsManager::getIconName(const QString& fileName)
{
    // Goes by the name's pattern alone, so the file need not exist. "a.png" gives the type name
    // "image/png", and a name that matches no pattern gives an empty string.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
    return types.isEmpty() ? QString() : types.first().name();
}

QStringList PhoneMimesAppsManager::getApplicationsFolders()
{
    return ClientSettings::instance().applicationsFolders();
}

// Walks the disk instead of returning DesktopFiles, so the worker can call it before the first
// install and without touching a map that belongs to the manager's thread.
QStringList PhoneMimesAppsManager::getDesktopFiles()
{
    QStringList files;
    for (const QString& folder : getApplicationsFolders()) {
        files += desktopFilesIn(folder);
    }
    return files;
}

bool PhoneMimesAppsManager::lessByDateTime(const QFileInfo& a, const QFileInfo& b)
{
    return BirthOrder(a) < BirthOrder(b);
}

QString PhoneMimesAppsManager::getMimeInfoCacheFileRootPath()
{
    return QFileInfo(getMimeInfoCacheFilePath()).path();
}

QString PhoneMimesAppsManager::getMimeInfoCacheFilePath()
{
    return ClientSettings::instance().mimeInfoCacheFile();
}

QString PhoneMimesAppsManager::getQELUMimeTypeFile()
{
    return ClientSettings::instance().mimeTypeGroupListFile();
}

QMap<QString, QStringList> PhoneMimesAppsManager::loadQELUMimeTypes()
{
    const QString path = getQELUMimeTypeFile();
    // The INI reader only supplies the group names for the log; the values come from the raw lines
    // below.
    qInfo() << QSettings(path, QSettings::IniFormat).childGroups();

    QMap<QString, QStringList> groups;
    QString openGroup;
    QFile file(path);
    forEachLine(file, [&](const QString& line) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            openGroup = trimmed;
            openGroup.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            return;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // A null name means that no group is open, either before the first header or after a
        // group's line has been taken.
        if (openGroup.isNull() || equals < 0) {
            return;
        }
        // "[foo.desktop]" followed by "Types=a/b;c/d" stores a/b and c/d under "foo.desktop"; the
        // key's own name is not checked. A group that appears again replaces its earlier list.
        groups.insert(openGroup, line.mid(equals + 1).split(QLatin1Char(';')));
        // Only the first "=" line of a group counts.
        openGroup = QString();
    });
    return groups;
}

QMimeType PhoneMimesAppsManager::getMimeType(const QString& path)
{
    // Qt's default matching may look into the file's content as well as its name, unlike
    // getIconName.
    return QMimeDatabase().mimeTypeForFile(path);
}

QString PhoneMimesAppsManager::getMimeTypeByFileName(const QString& path)
{
    return getMimeType(path).name();
}

QString PhoneMimesAppsManager::getDefaultAppByFileName(const QString& path)
{
    return getDefaultAppByMimeType(getMimeType(path));
}

QMap<QString, DesktopFile> PhoneMimesAppsManager::getDesktopObjs()
{
    QMap<QString, DesktopFile> folders;
    for (const QString& folder : getApplicationsFolders()) {
        folders.insert(folder, DesktopFile(folder));
    }
    return folders;
}

void PhoneMimesAppsManager::removeOneDupFromList(QStringList& list, QString item)
{
    Q_UNUSED(list)
    Q_UNUSED(item)
}

QString PhoneMimesAppsManager::getMimeAppsCacheFile()
{
    return QString();
}

QString PhoneMimesAppsManager::getDesktopFilesCacheFile()
{
    return QString();
}

QString PhoneMimesAppsManager::getDesktopIconsCacheFile()
{
    return QString();
}
