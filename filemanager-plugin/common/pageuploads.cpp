// PageUploads: a page's or panel's sends to the phone, kept past their owner until they are made.
#include "pageuploads.h"

#include "backgroundqueue.h"
#include "clientsettings.h"
#include "dbuscontroler.h"
#include "phoneuploads.h"
#include "verudadovuzuzdbusinterface.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QPointer>

namespace {

// Logs the replies of every page's and panel's single uploads: a reply may come after its page went.
DBUSControler* replyLog()
{
    static QPointer<DBUSControler> log;
    if (!log) {
        log = new DBUSControler(QCoreApplication::instance());
    }
    return log;
}

} // namespace

PageUploads::PageUploads(QObject* owner)
    : QObject(owner), m_queue(new BackgroundQueue(this)),
      m_daemon(new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                              QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus(),
                                              this))
{
    // The application waits for the pool's threads before it deletes its children: a walk it holds stops first.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &PageUploads::stopAtQuit);
}

void PageUploads::send(const QStringList& paths, qulonglong singleContext)
{
    PhoneUploads::Senders senders;
    senders.nothingToSend = [this] { m_daemon->folderNotUploadable(0); };
    senders.single = [this, singleContext](const QString& file) { upload(file, singleContext); };
    PhoneUploads::send(*m_queue, paths, senders);
}

void PageUploads::upload(const QString& file, qulonglong context)
{
    DBUSControler* log = replyLog();
    auto* watcher = new QDBusPendingCallWatcher(m_daemon->uploadFile(file, context), log);
    connect(watcher, &QDBusPendingCallWatcher::finished, log, &DBUSControler::uploadFinish);
}

void PageUploads::outlivePage()
{
    if (!m_queue->isBusy()) {
        return;
    }
    qInfo() << "PageUploads: the page or panel goes while its files are listed; they are sent without it";
    setParent(QCoreApplication::instance());
    connect(m_queue, &BackgroundQueue::drained, this, &QObject::deleteLater);
}

void PageUploads::stopAtQuit()
{
    if (const int notStarted = m_queue->stop()) {
        qInfo() << "PageUploads: the application ends;" << notStarted << "sends are not started";
    }
}
