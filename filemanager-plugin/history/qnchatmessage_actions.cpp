// QNChatMessage: what the user asks of a row: pause, continue and resend with their record updates, the menus,
// open, links, save as, location, copy, delete and the drop into a folder.
#include "qnchatmessage.h"

#include "common/yvfmglobalphone.h"
#include "ownedwindows.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "qelu_file_manager/yvfileservice.h"
#include "zarn/widget/yvdesktopservices.h"
#include "zarn/widget/yvfiledialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr qint64 kCopyChunkBytes = 1024 * 1024;

// The schemes that a link of a text row may open.
bool isOpenableScheme(const QString& scheme)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                     QStringLiteral("rtsp"), QStringLiteral("mms")};
    return schemes.contains(scheme.toLower());
}

// The URL a line of a link text opens: only a line that is a link by itself, "https://" before one without a
// scheme, and only the schemes of the web and of streams. Invalid when the line opens nothing.
QUrl linkOfLine(const QString& line)
{
    if (line.isEmpty() || !QNChatMessage::isLinkText(line)) {
        return QUrl();
    }
    static const QRegularExpression schemePrefix(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QString text = schemePrefix.match(line).hasMatch() ? line : QStringLiteral("https://") + line;
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && isOpenableScheme(url.scheme()) && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

void QNChatMessage::updateRecord(const QVariantMap& change)
{
    SqlStatement statement;
    const QString taskId = QString::number(m_taskId);
    if (Utils::instance()->updateData(statement, change, {{QStringLiteral("TaskId"), taskId}})) {
        Utils::instance()->writeLater({taskId, {statement}});
    }
}

void QNChatMessage::slot_btnClicked()
{
    qInfo() << "slot_btnClicked m_filesType" << m_filesType;
    if (m_filesType == Files_Sending) {
        m_filesType = Files_Paused;
        daemon()->pauseUploadFile(m_msg, 0, m_taskId);
        updateRecord({{QStringLiteral("Status"), QStringLiteral("PAUSE")}});
    } else if (m_filesType == Files_Paused) {
        m_filesType = Files_Sending;
        if (m_msgType == Msg_Batch) {
            qInfo() << "files reUploadBatchFile";
            daemon()->reUploadBatchFile(m_taskId, m_msg, 0);
        } else {
            daemon()->reUploadFile(m_msg, 0, m_taskId);
        }
        updateRecord({{QStringLiteral("Status"), QStringLiteral("SENDING")}});
    }
    update();
}

void QNChatMessage::slot_reUploadFile()
{
    m_statusIconLabel->hide();
    m_filesType = Files_Sending;
    if (m_msgType == Msg_Text) {
        daemon()->shareText(m_msg, 0, m_taskId);
    } else if (m_msgType == Msg_Batch) {
        daemon()->reUploadBatchFile(m_taskId, m_msg, 0);
    } else {
        daemon()->reUploadFile(m_msg, 0, m_taskId);
    }
    updateRecord({{QStringLiteral("Status"), QStringLiteral("SENDING")}});
}

void QNChatMessage::setBatchFileName(const QString& name)
{
    if (name.isEmpty() || m_msgType != Msg_Batch) {
        return;
    }
    // A record holds the path of the batch's folder or file, a progress report a file's name: the card shows the
    // last part of it, or the whole of a path that has none ("/").
    const QString lastPart = QFileInfo(QDir::cleanPath(name)).fileName();
    m_batchFileName = QStringLiteral("(") + (lastPart.isEmpty() ? name : lastPart) + QStringLiteral(")");
    if (m_progressValue == 100) {
        updateRecord({{QStringLiteral("Info"), name}});
    }
}

void QNChatMessage::addAction(QMenu* menu, const QString& text, void (QNChatMessage::*slot)())
{
    // A child of the menu, so that it goes with it.
    QAction* action = menu->addAction(text);
    action->setFont(Utils::getFont(14, QFont::Weight(57)));
    connect(action, &QAction::triggered, this, slot);
}

// The menus and dialogs of a row run without a loop of their own: the panel may take the row out (the phone gone,
// the record deleted elsewhere) while one is open, and closes them with it.
void QNChatMessage::slot_rightBtnMenu(QMouseEvent* event)
{
    auto* menu = new QMenu(this);
    if (m_msgType == Msg_Text) {
        addAction(menu, tr("Copy"), &QNChatMessage::slot_copyAction);
    } else if (m_msgType != Msg_Batch) {
        addAction(menu, tr("Open"), &QNChatMessage::slot_openBtnClicked);
        addAction(menu, tr("Copy"), &QNChatMessage::slot_copyAction);
        addAction(menu, tr("Save as"), &QNChatMessage::slot_saveAsAction);
        addAction(menu, tr("Open file location"), &QNChatMessage::slot_openPathAction);
    }
    addAction(menu, tr("Delete", "slot_rightBtnMenu"), &QNChatMessage::slot_deleteAction);
    OwnedWindows::popUp(menu, mapToGlobal(event->pos()));
}

void QNChatMessage::slot_menuBtnClicked()
{
    auto* menu = new QMenu(this);
    addAction(menu, tr("Save as"), &QNChatMessage::slot_saveAsAction);
    addAction(menu, tr("Open file location"), &QNChatMessage::slot_openPathAction);
    addAction(menu, tr("Delete", "slot_menuBtnClicked"), &QNChatMessage::slot_deleteAction);
    const QRect body = bodyRect();
    OwnedWindows::popUp(menu, mapToGlobal(QPoint(body.right() - 38, body.bottom() - 7)));
}

void QNChatMessage::slot_openBtnClicked()
{
    qInfo() << "slot_openBtnClicked m_msg" << m_msg;
    if (!m_msg.isEmpty() && checkFileIsExist(m_msg)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_msg));
    }
}

void QNChatMessage::slot_leftBtnOpen()
{
    if (m_msgType != Msg_Text) {
        if (!m_msg.isEmpty() && checkFileIsExist(m_msg)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_msg));
        }
        return;
    }
    if (!m_isLink) {
        return;
    }
    // The text is the phone's: only its shape goes to the log.
    const QStringList lines = m_msg.split(QLatin1Char('\n'));
    qInfo() << "slot_leftBtnOpen lines:" << lines.size();
    for (const QString& line : lines) {
        const QUrl url = linkOfLine(line);
        if (url.isValid()) {
            QDesktopServices::openUrl(url);
        }
    }
}

void QNChatMessage::slot_saveAsAction()
{
    if (!m_msg.isEmpty() && !checkFileIsExist(m_msg)) {
        return;
    }
    auto* dialog = new Zarn::Widget::YvFileDialog(this, QStringLiteral("SaveAs file"),
                                                  QDir::homePath() + QLatin1Char('/') + QFileInfo(m_msg).fileName());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { saveAs(dialog->selectedFiles().value(0)); });
    OwnedWindows::openModal(dialog);
}

// The copy runs off the GUI thread; a row that goes meanwhile drops its result.
void QNChatMessage::saveAs(const QString& target)
{
    if (target.isEmpty()) {
        return;
    }
    const QString source = m_msg;
    auto* copying = new QFutureWatcher<bool>(this);
    connect(copying, &QFutureWatcherBase::finished, this, [this, copying, target] {
        copying->deleteLater();
        savedAs(target, copying->result());
    });
    copying->setFuture(QtConcurrent::run([source, target] { return copyOver(source, target); }));
}

void QNChatMessage::savedAs(const QString& target, bool copied)
{
    if (!copied) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Save as"),
                                    tr("The file could not be saved to %1.").arg(target), QMessageBox::Ok, this);
        OwnedWindows::openModal(box);
        return;
    }
    m_msg = target;
}

// Copies source to target through a temporary file beside target, renamed over it once complete, so that an
// existing target the user chose to replace is replaced whole or not at all.
bool QNChatMessage::copyOver(const QString& source, const QString& target)
{
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        return QFileInfo::exists(source);
    }
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Read to the end of the data, not while data is at hand: a pipe has none until its writer sends some.
    for (;;) {
        const QByteArray chunk = in.read(kCopyChunkBytes);
        if (chunk.isEmpty()) {
            break;
        }
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    return in.error() == QFileDevice::NoError && out.commit();
}

void QNChatMessage::slot_openPathAction()
{
    if (!m_msg.isEmpty() && checkFileIsExist(m_msg)) {
        Zarn::Widget::YvDesktopServices::showFolder(m_msg, QString());
    }
}

void QNChatMessage::slot_copyAction()
{
    if (m_msgType == Msg_Text) {
        QApplication::clipboard()->setText(m_msg, QClipboard::Clipboard);
        return;
    }
    if (m_msg.isEmpty() || !checkFileIsExist(m_msg)) {
        return;
    }
    YvfmGlobalPhone::setUrlsToClipboard({QUrl::fromLocalFile(m_msg)}, YvfmGlobalPhone::ActionCopy);
}

void QNChatMessage::slot_deleteAction()
{
    emit sig_deleteItem(m_taskId);
}

void QNChatMessage::slotDragPath(const QUrl& url)
{
    m_dragTargetPath = url.toLocalFile();
}

void QNChatMessage::drag2PC()
{
    YvFileService::instance()->pasteFile(this, YvfmGlobal::CopyAction, YvUrl(QUrl::fromLocalFile(m_dragTargetPath)),
                                         {YvUrl(QUrl::fromLocalFile(m_msg))});
    m_dragTargetPath.clear();
}
