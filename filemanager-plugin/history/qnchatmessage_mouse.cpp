// QNChatMessage: the hit areas of a row, the cursor over them, clicks turned into the bubble's signals and the drag
// of a row's file out into a folder.
#include "qnchatmessage.h"

#include "bubbleareas.h"

#include "zarn/gui/yvfiledrag.h"
#include "zarn/gui/yvfiledragserver.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

// Turns mouse events on a row into signals and, for a row with a single file, into a drag. A press
// on the body arms the drag, a move while the file exists on disk starts it, and a release disarms
// it. A release is sorted by sender, button, transfer state and kind before an area is tested, so
// the same spot can mean different things during a transfer. The cursor check walks the same
// states separately, so a new clickable area has to be entered in both places.
bool QNChatMessage::holdsOneFile() const
{
    return m_msgType == Msg_Video || m_msgType == Msg_Picture || m_msgType == Msg_File;
}

bool QNChatMessage::isFileCard() const
{
    return m_msgType == Msg_Video || m_msgType == Msg_File || m_msgType == Msg_Batch;
}

// Reaching 100 does not finish a row: it stays Files_Sending until its state is set to something
// else. At 99 pausable() still holds; at 100 it turns false, and the pause button goes with it.
bool QNChatMessage::awaitsConfirmation() const
{
    return m_filesType == Files_Sending && m_progressValue >= 100;
}

bool QNChatMessage::pausable() const
{
    return m_filesType == Files_Paused || (m_filesType == Files_Sending && !awaitsConfirmation());
}

void QNChatMessage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && BubbleAreas::body(*this).contains(event->pos())) {
        // A press beside the body leaves the flag unset, so no drag can start from the sender's
        // icon or the empty part of the row.
        m_leftPressed = true;
        if (holdsOneFile() && !m_msg.isNull()) {
            checkFileIsExist(m_msg);
        }
    }
    QWidget::mousePressEvent(event);
}

void QNChatMessage::mouseReleaseEvent(QMouseEvent* event)
{
    m_leftPressed = false;
    if (m_userType == User_She || m_userType == User_Me) {
        if (event->button() == Qt::RightButton) {
            releaseRight(event);
        } else if (event->button() == Qt::LeftButton) {
            releaseLeft(event->pos());
        }
    }
    // Directly connected slots have already run by now, and this call still needs the row. A slot
    // that removes it must put off the deletion, as the panel's removeRow does with deleteLater.
    QWidget::mouseReleaseEvent(event);
}

void QNChatMessage::releaseRight(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    if (m_filesType != Files_Succeeded || !BubbleAreas::body(*this).contains(pos)) {
        return;
    }
    // On a card these two areas belong to the left button; the rest of its body takes the right
    // click.
    if (isFileCard() && (BubbleAreas::menuIcon(*this).contains(pos) || BubbleAreas::openHit(*this).contains(pos))) {
        return;
    }
    // The receiver gets Qt's own event, which does not outlive this delivery: it may be used in a
    // direct slot but not kept or queued.
    emit sig_rightBtnMenu(event);
}

void QNChatMessage::releaseLeft(const QPoint& pos)
{
    if (m_filesType == Files_Succeeded) {
        // A sent batch has no single file to open.
        if (m_userType == User_Me && m_msgType == Msg_Batch) {
            return;
        }
        if (m_msgType == Msg_Video || m_msgType == Msg_File) {
            releaseOnFinishedFile(pos);
        } else if (BubbleAreas::body(*this).contains(pos)) {
            emit sig_leftBtnOpen();
        }
        return;
    }
    if (m_userType != User_Me) {
        return;
    }
    if (pausable()) {
        // A card's button is painted inside it, while a picture uses the icon beside its body.
        const QRect area = isFileCard() ? BubbleAreas::buttonHit(*this) : BubbleAreas::statusIcon(*this);
        if (area.contains(pos)) {
            emit sig_btnClicked();
        }
    } else if (m_filesType == Files_Failed && BubbleAreas::statusIcon(*this).contains(pos)) {
        emit sig_reUploadFile();
    }
}

void QNChatMessage::releaseOnFinishedFile(const QPoint& pos)
{
    // The first area that contains the point wins, so the order decides wherever two areas
    // overlap.
    if (BubbleAreas::menuIcon(*this).contains(pos)) {
        emit sig_menuBtnClicked();
    } else if (BubbleAreas::openHit(*this).contains(pos)) {
        emit sig_opneBtnClicked();
    } else if (BubbleAreas::nameHit(*this).contains(pos) || BubbleAreas::fileIcon(*this).contains(pos)) {
        emit sig_leftBtnOpen();
    }
}

bool QNChatMessage::isActiveAt(const QPoint& pos) const
{
    if (m_userType != User_She && m_userType != User_Me) {
        return false;
    }
    if (m_filesType == Files_Succeeded) {
        if (m_msgType == Msg_Video || m_msgType == Msg_File) {
            return BubbleAreas::menuIcon(*this).contains(pos) || BubbleAreas::openHit(*this).contains(pos) ||
                   BubbleAreas::nameHit(*this).contains(pos) || BubbleAreas::fileIcon(*this).contains(pos);
        }
        return m_msgType != Msg_Batch && BubbleAreas::body(*this).contains(pos);
    }
    if (m_userType != User_Me) {
        return false;
    }
    if (pausable()) {
        return isFileCard() ? BubbleAreas::buttonHit(*this).contains(pos)
                            : BubbleAreas::statusIcon(*this).contains(pos);
    }
    return m_filesType == Files_Failed && BubbleAreas::statusIcon(*this).contains(pos);
}

void QNChatMessage::mouseMoveEvent(QMouseEvent* event)
{
    const Qt::CursorShape shape = isActiveAt(event->pos()) ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (cursor().shape() != shape) {
        setCursor(shape);
    }
    // dragOut stands last because it blocks for the whole drag. Its false means that the row was
    // deleted meanwhile, and then not even the base class may be called.
    if (m_leftPressed && holdsOneFile() && QFileInfo::exists(m_msg) && !dragOut()) {
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void QNChatMessage::leaveList()
{
    // Read by dragOut after its loop: a row taken out during the drag but not yet deleted copies
    // nothing.
    m_leftList = true;
    hide();
}

bool QNChatMessage::dragOut()
{
    qInfo() << "向外拖拽的文件 " << m_msg;
    m_dragServer = new Zarn::Gui::YvFileDragServer(this);
    auto* drag = new Zarn::Gui::YvFileDrag(this, m_dragServer);
    drag->setMimeData(new QMimeData);
    // Connected before exec, which blocks until the drag is over; the target is reported while it
    // runs.
    connect(drag, &Zarn::Gui::YvFileDrag::targetUrlChanged, this, &QNChatMessage::slotDragPath);
    // The drag runs an event loop of its own, in which the panel may take the row out: hidden, then deleted.
    const QPointer<QNChatMessage> alive(this);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    if (!alive) {
        return false;
    }
    drag->deleteLater();
    m_dragServer->setProgress(100);
    m_dragServer->deleteLater();
    m_dragServer = nullptr;
    // Only a folder that the drop reported takes the file: no target, or a file as target, copies nothing.
    // A row parked far from the view still takes its drop.
    if (action == Qt::CopyAction && !m_leftList) {
        qInfo() << "向外拖拽的目标路径 " << m_dragTargetPath;
        if (QFileInfo(m_dragTargetPath).isDir()) {
            drag2PC();
        }
    }
    // The release that ends a drag is consumed by the drag, so mouseReleaseEvent cannot be relied
    // on to clear the flag; left set, the next move would start another drag.
    m_leftPressed = false;
    // Otherwise a later drag that reports no target would copy into this one's folder.
    m_dragTargetPath.clear();
    return true;
}
