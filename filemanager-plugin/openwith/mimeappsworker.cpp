// MimeAppsWorker: watches the desktop entries and applications folders and debounces their changes into rebuilds.
#include "mimeappsworker.h"

#include "clientsettings.h"
#include "phonemimesappsmanager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

// Turns bursts of changes to desktop entries into single rebuilds of the application index.
// startWatch registers the paths, and both watcher signals end in restarting one single-shot
// timer, whose timeout runs updateCache. stopUpdates ends the cycle by stopping the timer and
// deleting the watcher. Two helpers beside it read and write whole files.
MimeAppsWorker::MimeAppsWorker(QObject* parent) : QObject(parent), m_updateTimer(new QTimer(this))
{
    m_updateTimer->setInterval(ClientSettings::instance().mimeIndexRebuildDelayMs());
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, &MimeAppsWorker::updateCache);
}

void MimeAppsWorker::startWatch()
{
    m_fileSystemWatcher = new QFileSystemWatcher(this);
    initConnect();
    QStringList paths = PhoneMimesAppsManager::getDesktopFiles();
    for (const QString& folder : PhoneMimesAppsManager::getApplicationsFolders()) {
        // A folder made later is not noticed.
        if (QFileInfo(folder).isDir()) {
            paths.append(folder);
        }
    }
    // Qt warns when addPaths gets an empty list, so nothing is added when there are neither
    // entries nor folders.
    if (!paths.isEmpty()) {
        m_fileSystemWatcher->addPaths(paths);
    }
}

// Starting a running timer begins its interval again: with a delay of 500 ms, changes at 0 and 300
// ms give one rebuild at 800 ms.
void MimeAppsWorker::handleDirectoryChanged(QString filePath)
{
    Q_UNUSED(filePath)
    m_updateTimer->start();
}

void MimeAppsWorker::handleFileChanged(QString filePath)
{
    handleDirectoryChanged(filePath);
}

void MimeAppsWorker::updateCache()
{
    PhoneMimesAppsManager::initMimeTypeApps();
}

void MimeAppsWorker::writeData(QString path, QByteArray content)
{
    qInfo() << path;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
    }
}

QByteArray MimeAppsWorker::readData(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo() << path << "isn't exists!";
        // The caller cannot tell a file that fails to open from an empty one.
        return QByteArray();
    }
    return file.readAll();
}

void MimeAppsWorker::stopUpdates()
{
    m_updateTimer->stop();
    delete m_fileSystemWatcher;
    m_fileSystemWatcher = nullptr;
}

void MimeAppsWorker::initConnect()
{
    connect(m_fileSystemWatcher, &QFileSystemWatcher::directoryChanged, this, &MimeAppsWorker::handleDirectoryChanged);
    connect(m_fileSystemWatcher, &QFileSystemWatcher::fileChanged, this, &MimeAppsWorker::handleFileChanged);
}
