// MobileAlbumView: opening phone files, with the default or a chosen application, and cancelling an open.
#include "mobilealbumview.h"

#include "common/openingwidget.h"
#include "common/screenplacement.h"
#include "common/waitopeningfiledialog.h"
#include "dbuscontroler.h"
#include "mobilealbummodel.h"
#include "ownedwindows.h"
#include "phoneopenwithdialog.h"
#include "verudadovuzuzdbusinterface.h"

#include <QAction>
#include <QDebug>

void MobileAlbumView::slot_openAction()
{
    const QString name = m_currentIndex.data(Qt::DisplayRole).toString();
    if (name.isEmpty()) {
        m_currentIndex = QPersistentModelIndex();
        return;
    }
    if (m_busy) {
        return;
    }
    m_busy = true;
    qInfo() << "slot_saveToComputerAction name" << name;
    if (m_currentIndex.data(MobileAlbumModel::ICategoryRole).toInt() == 0) {
        // A category tile opens its album; nothing is requested.
        m_busy = false;
        emit sig_goWidget(name);
        return;
    }
    const QString phonePath = m_currentIndex.data(MobileAlbumModel::PhoneNameRole).toString();
    settlePendingOpen([this, phonePath] {
        m_actionFlag = OpenAction;
        requestOpen(phonePath, QString());
        qInfo() << "phonePathphonePath" << phonePath;
    });
}

void MobileAlbumView::actionOpenFileByApp()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || m_busy) {
        return;
    }
    m_busy = true;
    const QString app = action->property("app").toString();
    const QString path = action->property("url").toString();
    settlePendingOpen([this, path, app] {
        m_actionFlag = OpenWithAction;
        requestOpen(path, app);
        qInfo() << "strpathstrpathstrpath" << path;
    });
}

void MobileAlbumView::slot_openWithCustomAction()
{
    const QString name = m_currentIndex.data(Qt::DisplayRole).toString();
    qInfo() << "slot_openWithCustomAction name" << name;
    const QString phonePath = m_currentIndex.data(MobileAlbumModel::PhoneNameRole).toString();
    m_actionFlag = SelectProgramAction;

    auto* dialog = new PhoneOpenWithDialog(phonePath, this);
    connect(dialog, &PhoneOpenWithDialog::sig_startOpen, this, &MobileAlbumView::slot_handleOpenWithCustomOpenOK);
    dialog->adjustSize();
    ScreenPlacement::moveToScreenCentre(dialog);
    OwnedWindows::openModal(dialog);
}

void MobileAlbumView::slot_handleOpenWithCustomOpenOK(const QString& localPath, const QString& app)
{
    if (m_busy) {
        return;
    }
    m_busy = true;
    settlePendingOpen([this, localPath, app] { requestOpen(localPath, app); });
}

// The question is a child of the page and has no loop of its own: the page may be released (a new album, the
// phone gone) while it is open, and closes it then; the old open may end meanwhile.
void MobileAlbumView::settlePendingOpen(const std::function<void()>& open)
{
    if (!m_openingWidget->isVisible() || m_openingPhonePath.isEmpty()) {
        open();
        return;
    }
    auto* question = new WaitOpeningFileDialog(m_openingPhonePath, this);
    connect(question, &QDialog::finished, this, [this, open](int result) {
        if (result == QDialog::Accepted) {
            if (!m_openingPhonePath.isEmpty()) {
                cancelOpenTask();
                m_openingPhonePath.clear();
            }
            open();
            return;
        }
        qInfo() << "wait old open task complete";
        if (m_openingPhonePath.isEmpty()) {
            open();
        }
    });
    OwnedWindows::openModal(question);
}

void MobileAlbumView::requestOpen(const QString& phonePath, const QString& app)
{
    m_openFileTaskId.clear();
    m_openRepliesAwaited.append(false);
    // A failed call brings neither an id nor a result; a task id reaches slotOpenFileTaskId through the controller.
    watch(m_dbusInterface->openFile(phonePath, app, m_widgetID), &DBUSControler::openFileFinish, [this] {
        if (!m_openRepliesAwaited.isEmpty()) {
            m_openRepliesAwaited.removeFirst();
        }
        endPendingOpen();
        countStep();
    });
    m_openingWidget->show();
    m_openingPhonePath = phonePath;
}

// The daemon answers the opens in the order they were asked; only the newest one's id is kept, and an open
// cancelled before its id came is cancelled now.
void MobileAlbumView::slotOpenFileTaskId(qulonglong id)
{
    const bool cancelled = !m_openRepliesAwaited.isEmpty() && m_openRepliesAwaited.takeFirst();
    if (cancelled) {
        m_dbusInterface->cancelDownload(QString::number(id), m_widgetID);
        return;
    }
    if (m_openRepliesAwaited.isEmpty()) {
        m_openFileTaskId = QString::number(id);
    }
}

void MobileAlbumView::slotCancelOpen()
{
    cancelOpenTask();
    endPendingOpen();
    m_pendingCount = 0;
    m_busy = false;
}

void MobileAlbumView::cancelOpenTask()
{
    if (!m_openFileTaskId.isEmpty()) {
        m_dbusInterface->cancelDownload(m_openFileTaskId, m_widgetID);
        m_openFileTaskId.clear();
    } else if (!m_openRepliesAwaited.isEmpty()) {
        m_openRepliesAwaited.last() = true;
    }
}

void MobileAlbumView::endPendingOpen()
{
    m_openingWidget->hide();
    m_openingPhonePath.clear();
}
