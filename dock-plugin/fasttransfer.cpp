// FastTransfer: offers, answers, the grid of tips and receive windows, and the daemon's events of a task.
#include "fasttransfer.h"

#include "ftrecvtip.h"
#include "receivegrid.h"
#include "zidedurededereceivewidget.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <climits>

using Zarn::Widget::YvAbstractDialog;
using Type = ZidedurEdedeReceiveWidgetType;

namespace {

QRect availableArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

FastTransfer::FastTransfer(QObject* parent) : QObject(parent) {}

FastTransfer::~FastTransfer()
{
    qDeleteAll(m_recvDialogs);
}

void FastTransfer::onFTRecvRequest(qulonglong taskID, const QString& devName, int cnt, bool autoSave,
                                   const QString& base64Top, const QString& base64Bottom, int fileType)
{
    // A second announcement of a task must not answer for the first.
    if (m_recvTips.contains(taskID) || m_recvWidgets.contains(taskID)) {
        qInfo() << "FastTransfer: offer" << taskID << "is already shown";
        return;
    }
    const QRect area = availableArea();
    const ReceiveGrid::Shape shape = ReceiveGrid::shapeOf(area);
    const int n = m_recvDialogs.size();
    const std::optional<QPoint> place = gridPlace(n, area);
    if (!place) {
        qInfo() << "FastTransfer: no place for the offer" << taskID << "of" << shape.capacity << "places";
        emit sigConfirm(false, taskID, QString());
        return;
    }
    qInfo() << "MAX_COLUMNS" << shape.rowsFit << "MAX_ROWS" << shape.columns << "columns" << n / shape.rows + 1
            << "rows" << n % shape.rows;
    qInfo() << "FastTransfer: commit dialog " << n << "rows " << n % shape.rows << " xpos" << place->x() << " ypos"
            << place->y();

    auto* tip = new FTRecvTip(taskID, devName, cnt, base64Top, base64Bottom, fileType, this);
    tip->move(*place);
    m_recvDialogs.append(tip);
    m_recvTips.insert(taskID, tip);
    if (autoSave) {
        slotFTRecvAccept(tip, FTRecvTip::SaveToDefaultFolder);
        return;
    }
    connect(tip, &FTRecvTip::finished, this, [this, tip](int result) {
        if (result != FTRecvTip::Declined) {
            slotFTRecvAccept(tip, result);
        } else {
            slotFTRecvReject(tip, result);
        }
    });
    tip->show();
}

QString FastTransfer::desktopSavePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// A folder that cannot be made is the daemon's failure to report when it writes there.
QString FastTransfer::defaultSavePath()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/无线投送");
    QDir().mkpath(folder);
    return folder;
}

void FastTransfer::slotFTRecvAccept(FTRecvTip* ft, int result)
{
    const QString folder = result == FTRecvTip::SaveToDesktop ? desktopSavePath() : defaultSavePath();
    const qulonglong taskId = ft->m_taskId;
    auto* window = new ZidedurEdedeReceiveWidget(QString::number(taskId), ft->m_devName, ft->m_count, ft->m_base64Top,
                                                 ft->m_base64Bottom, ft->m_fileType);
    m_recvWidgets.insert(taskId, window);
    m_recvTips.remove(taskId);
    window->setWidgetType(Type::Receiving);
    updateRecvDialog(ft, window);
    // The window's signals carry the id as text; the number is known here.
    connect(window, &ZidedurEdedeReceiveWidget::sigCancelAcceptZidedurEdedeFile, this, [this, taskId] {
        emit sigCancelRecv(taskId);
        closeZidedurEdedeRecvWidget(taskId);
    });
    connect(window, &ZidedurEdedeReceiveWidget::sigClose, this,
            [this, taskId] { closeZidedurEdedeRecvWidget(taskId); });
    emit sigConfirm(true, taskId, folder);
}

void FastTransfer::slotFTRecvReject(FTRecvTip* ft, int)
{
    const qulonglong taskId = ft->m_taskId;
    dropTip(taskId);
    emit sigConfirm(false, taskId, QString());
}

bool FastTransfer::updateRecvDialog(YvAbstractDialog* oldDialog, YvAbstractDialog* newDialog)
{
    const int index = m_recvDialogs.indexOf(oldDialog);
    if (index < 0) {
        return false;
    }
    m_recvDialogs[index] = newDialog;
    placeDialog(newDialog, index);
    oldDialog->deleteLater();
    return true;
}

bool FastTransfer::removeRecvDialog(YvAbstractDialog* dialog)
{
    const int index = m_recvDialogs.indexOf(dialog);
    if (index < 0) {
        return false;
    }
    m_recvDialogs.removeAt(index);
    placeFrom(index);
    return true;
}

void FastTransfer::closeZidedurEdedeRecvWidget(qulonglong taskID)
{
    ZidedurEdedeReceiveWidget* window = m_recvWidgets.take(taskID);
    if (!window) {
        return;
    }
    removeRecvDialog(window);
    // This runs inside the window's own button signal.
    window->deleteLater();
}

bool FastTransfer::placeDialog(YvAbstractDialog* dialog, int index)
{
    const std::optional<QPoint> place = gridPlace(index, availableArea());
    if (!place) {
        return false;
    }
    dialog->move(place->x(), place->y() + ReceiveGrid::kTipHeight - dialog->height());
    return true;
}

void FastTransfer::placeFrom(int index)
{
    for (int i = index; i < m_recvDialogs.size(); ++i) {
        placeDialog(m_recvDialogs.at(i), i);
    }
}

bool FastTransfer::dropTip(qulonglong taskID)
{
    FTRecvTip* tip = m_recvTips.take(taskID);
    if (!tip) {
        return false;
    }
    removeRecvDialog(tip);
    tip->deleteLater();
    return true;
}

// The daemon gave up waiting for the answer: nothing is sent.
void FastTransfer::slotZidedurEdedeRecvConfirmTimeout(qulonglong taskID)
{
    dropTip(taskID);
}

void FastTransfer::slotZidedurEdedeRecvStop(qulonglong taskID)
{
    if (dropTip(taskID)) {
        return;
    }
    if (ZidedurEdedeReceiveWidget* window = m_recvWidgets.value(taskID)) {
        window->setWidgetType(Type::Canceled);
    }
}

void FastTransfer::slotZidedurEdedeRecvProgress(qulonglong taskID, int val)
{
    if (ZidedurEdedeReceiveWidget* window = m_recvWidgets.value(taskID)) {
        window->setProgressValue(val);
    }
}

// A received task has no view of its own: its window goes.
void FastTransfer::slotZidedurEdedeRecvResult(qulonglong taskID, bool res)
{
    ZidedurEdedeReceiveWidget* window = m_recvWidgets.value(taskID);
    if (!window) {
        return;
    }
    if (!res) {
        window->setWidgetType(Type::Failed);
        return;
    }
    window->setWidgetType(Type::Received);
    closeZidedurEdedeRecvWidget(taskID);
}
