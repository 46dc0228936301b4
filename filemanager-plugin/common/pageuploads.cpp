// PageUploads: a page's sends to the phone, kept past the page until they are made.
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

PageUploads::PageUploads(QObject* page)
    : QObject(page), m_queue(new BackgroundQueue(this)),
      m_daemon(new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                              QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus(),
                                              this)),
      m_replies(new DBUSControler(this))
{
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
    auto* watcher = new QDBusPendingCallWatcher(m_daemon->uploadFile(file, context), m_replies);
    connect(watcher, &QDBusPendingCallWatcher::finished, m_replies, &DBUSControler::uploadFinish);
}

void PageUploads::outlivePage()
{
    if (!m_queue->isBusy()) {
        return;
    }
    qInfo() << "PageUploads: the page goes while its files are listed; they are sent without it";
    setParent(QCoreApplication::instance());
    connect(m_queue, &BackgroundQueue::drained, this, &QObject::deleteLater);
}
