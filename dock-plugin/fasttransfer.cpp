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

using Zarn::Widget::YvAbstractDialog;
using Type = ZidedurEdedeReceiveWidgetType;

namespace {

QRect availableArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The grid's place of index; an area too small for any place still shows the dialogs in its corner.
std::optional<QPoint> dialogPlace(int index, const QRect& area)
{
    if (const std::optional<QPoint> place = gridPlace(index, area)) {
        return place;
    }
    if (index == 0 && !area.isEmpty() && ReceiveGrid::shapeOf(area).capacity == 0) {
        return cornerPlace(area);
    }
    return std::nullopt;
}

// How many dialogs the area has places for.
int placesOn(const QRect& area)
{
    return qMax(ReceiveGrid::shapeOf(area).capacity, dialogPlace(0, area) ? 1 : 0);
}

// How far each dialog piled on the last place stands above the one under it: far enough for the buttons of that one
// to stay in view, or as far as the room above the place allows for all of them.
int pileStep(const QList<YvAbstractDialog*>& piled, int lastPlace, const QRect& area)
{
    if (piled.isEmpty()) {
        return 0;
    }
    const int room =
        dialogPlace(lastPlace, area)->y() + ReceiveGrid::kTipHeight - piled.constLast()->height() - area.top();
    return qBound(0, room / piled.size(), ReceiveGrid::kPileStep);
}

} // namespace

FastTransfer::FastTransfer(QObject* parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &FastTransfer::watchScreen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &FastTransfer::placeAgain);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &FastTransfer::placeAgain);
    watchScreen(QGuiApplication::primaryScreen());
}

FastTransfer::~FastTransfer()
{
    qDeleteAll(m_order);
}

void FastTransfer::onFTRecvRequest(qulonglong taskID, const QString& devName, int cnt, bool autoSave,
                                   const QString& base64Top, const QString& base64Bottom, int fileType)
{
    // A second announcement of a task must not answer for the first.
    if (m_recvTips.contains(taskID) || m_recvWidgets.contains(taskID)) {
        qInfo() << "FastTransfer: offer" << taskID << "is already shown";
        return;
    }
    const Offer offer{taskID, devName, cnt, base64Top, base64Bottom, fileType};
    if (autoSave) {
        m_order.append(makeReceiveWindow(offer));
        placeAgain();
        emit sigConfirm(true, taskID, defaultSavePath());
        return;
    }
    m_order.append(makeTip(offer));
    placeAgain();
}

FTRecvTip* FastTransfer::makeTip(const Offer& offer)
{
    auto* tip = new FTRecvTip(offer.taskId, offer.devName, offer.count, offer.base64Top, offer.base64Bottom,
                              offer.fileType, this);
    m_recvTips.insert(offer.taskId, tip);
    connect(tip, &FTRecvTip::finished, this, [this, tip](int result) {
        if (result != FTRecvTip::Declined) {
            slotFTRecvAccept(tip, result);
        } else {
            slotFTRecvReject(tip, result);
        }
    });
    return tip;
}

void FastTransfer::logPlace(int index, const QPoint& place, const QRect& area)
{
    const ReceiveGrid::Shape shape = ReceiveGrid::shapeOf(area);
    // The corner of an area without a grid has neither column nor row.
    const int rows = qMax(shape.rows, 1);
    qInfo() << "MAX_COLUMNS" << shape.rowsFit << "MAX_ROWS" << shape.columns << "columns" << index / rows + 1 << "rows"
            << index % rows;
    qInfo() << "FastTransfer: commit dialog " << index << "rows " << index % rows << " xpos" << place.x() << " ypos"
            << place.y();
}

FastTransfer::Offer FastTransfer::offerOf(const FTRecvTip* tip)
{
    return {tip->m_taskId, tip->m_devName, tip->m_count, tip->m_base64Top, tip->m_base64Bottom, tip->m_fileType};
}

ZidedurEdedeReceiveWidget* FastTransfer::makeReceiveWindow(const Offer& offer)
{
    const qulonglong taskId = offer.taskId;
    auto* window = new ZidedurEdedeReceiveWidget(QString::number(taskId), offer.devName, offer.count, offer.base64Top,
                                                 offer.base64Bottom, offer.fileType);
    m_recvWidgets.insert(taskId, window);
    window->setWidgetType(Type::Receiving);
    // The window's signals carry the id as text; the number is known here.
    connect(window, &ZidedurEdedeReceiveWidget::sigCancelAcceptZidedurEdedeFile, this, [this, taskId] {
        emit sigCancelRecv(taskId);
        closeZidedurEdedeRecvWidget(taskId);
    });
    connect(window, &ZidedurEdedeReceiveWidget::sigClose, this,
            [this, taskId] { closeZidedurEdedeRecvWidget(taskId); });
    return window;
}

void FastTransfer::setView(ZidedurEdedeReceiveWidget* window, Type type)
{
    window->setWidgetType(type);
    if (m_pile.contains(window)) {
        raisePile();
    }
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
    m_recvTips.remove(taskId);
    ZidedurEdedeReceiveWidget* window = makeReceiveWindow(offerOf(ft));
    updateRecvDialog(ft, window);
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
    const int index = m_order.indexOf(oldDialog);
    if (index < 0) {
        return false;
    }
    m_order[index] = newDialog;
    for (QList<YvAbstractDialog*>* shown : {&m_recvDialogs, &m_pile}) {
        const int at = shown->indexOf(oldDialog);
        if (at >= 0) {
            (*shown)[at] = newDialog;
        }
    }
    oldDialog->deleteLater();
    placeAgain();
    return true;
}

bool FastTransfer::removeRecvDialog(YvAbstractDialog* dialog)
{
    if (!m_order.removeOne(dialog)) {
        return false;
    }
    m_recvDialogs.removeOne(dialog);
    m_pile.removeOne(dialog);
    placeAgain();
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

void FastTransfer::watchScreen(QScreen* screen)
{
    if (m_screen) {
        disconnect(m_screen, nullptr, this, nullptr);
    }
    m_screen = screen;
    if (screen) {
        connect(screen, &QScreen::geometryChanged, this, &FastTransfer::placeAgain);
        connect(screen, &QScreen::availableGeometryChanged, this, &FastTransfer::placeAgain);
    }
    placeAgain();
}

void FastTransfer::placeAgain()
{
    const QRect area = availableArea();
    // A screen that is going reports no area for a moment: the dialogs keep their places until the next one comes.
    if (m_order.isEmpty() || area.isEmpty()) {
        return;
    }
    const QList<YvAbstractDialog*> before = m_recvDialogs;
    const int places = placesOn(area);
    const QList<YvAbstractDialog*> priority = byPriority();
    const QList<YvAbstractDialog*> withPlaces = priority.mid(0, places);
    m_recvDialogs.clear();
    for (YvAbstractDialog* dialog : m_order) {
        if (withPlaces.contains(dialog)) {
            m_recvDialogs.append(dialog);
        }
    }
    const QList<YvAbstractDialog*> piled = priority.mid(places);
    m_pile = piled.isEmpty() ? piled : m_recvDialogs.mid(places - 1) + piled;
    m_recvDialogs += piled;
    const int step = pileStep(piled, places - 1, area);
    for (int index = 0; index < m_recvDialogs.size(); ++index) {
        YvAbstractDialog* dialog = m_recvDialogs.at(index);
        const int place = qMin(index, places - 1);
        placeDialog(dialog, place, (index - place) * step, area);
        if (!before.contains(dialog) && qobject_cast<FTRecvTip*>(dialog)) {
            logPlace(place, dialog->pos(), area);
        }
        if (!dialog->isVisible()) {
            dialog->show();
        }
    }
    raisePile();
    emit gridChanged();
}

QList<YvAbstractDialog*> FastTransfer::byPriority() const
{
    QList<YvAbstractDialog*> windows;
    QList<YvAbstractDialog*> tips;
    for (YvAbstractDialog* dialog : m_order) {
        (qobject_cast<ZidedurEdedeReceiveWidget*>(dialog) ? windows : tips).append(dialog);
    }
    return windows + tips;
}

void FastTransfer::placeDialog(YvAbstractDialog* dialog, int index, int raised, const QRect& area)
{
    const QPoint place = *dialogPlace(index, area);
    dialog->move(place.x(), qMax(area.top(), place.y() + ReceiveGrid::kTipHeight - dialog->height() - raised));
}

void FastTransfer::raisePile()
{
    for (YvAbstractDialog* dialog : qAsConst(m_pile)) {
        dialog->raise();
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
        setView(window, Type::Canceled);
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
        setView(window, Type::Failed);
        return;
    }
    setView(window, Type::Received);
    closeZidedurEdedeRecvWidget(taskID);
}
