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

// The grid's place of index; an area too small for any place still shows one dialog in its corner, so that an offer
// is seen rather than left to wait unseen.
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
    qDeleteAll(m_recvDialogs);
    qDeleteAll(m_waitingWindows);
}

void FastTransfer::onFTRecvRequest(qulonglong taskID, const QString& devName, int cnt, bool autoSave,
                                   const QString& base64Top, const QString& base64Bottom, int fileType)
{
    // A second announcement of a task must not answer for the first.
    const QList<qulonglong> waiting = waitingOffers();
    if (m_recvTips.contains(taskID) || m_recvWidgets.contains(taskID) || waiting.contains(taskID)) {
        qInfo() << "FastTransfer: offer" << taskID << "is already shown";
        return;
    }
    const Offer offer{taskID, devName, cnt, autoSave, base64Top, base64Bottom, fileType};
    // An offer saved unasked is accepted now, whoever waits: only its window may wait.
    if (autoSave && !hasPlace()) {
        ZidedurEdedeReceiveWidget* window = makeReceiveWindow(offer);
        window->hide();
        m_waitingWindows.append(window);
        qInfo() << "FastTransfer: the receive window of" << taskID << "waits for a place";
        emit sigConfirm(true, taskID, defaultSavePath());
        return;
    }
    if (!autoSave && (!m_waitingOffers.isEmpty() || !hasPlace())) {
        qInfo() << "FastTransfer: offer" << taskID << "waits for a place";
        m_waitingOffers.append(offer);
        return;
    }
    placeOffer(offer);
}

QList<qulonglong> FastTransfer::waitingOffers() const
{
    QList<qulonglong> ids;
    for (const Offer& offer : m_waitingOffers) {
        ids.append(offer.taskId);
    }
    for (ZidedurEdedeReceiveWidget* window : m_waitingWindows) {
        ids.append(m_recvWidgets.key(window));
    }
    return ids;
}

bool FastTransfer::hasPlace() const
{
    return dialogPlace(m_recvDialogs.size(), availableArea()).has_value();
}

void FastTransfer::placeOffer(const Offer& offer)
{
    const QRect area = availableArea();
    const ReceiveGrid::Shape shape = ReceiveGrid::shapeOf(area);
    const int n = m_recvDialogs.size();
    const QPoint place = *dialogPlace(n, area);
    // The corner of an area without a grid has neither column nor row.
    const int rows = qMax(shape.rows, 1);
    qInfo() << "MAX_COLUMNS" << shape.rowsFit << "MAX_ROWS" << shape.columns << "columns" << n / rows + 1 << "rows"
            << n % rows;
    qInfo() << "FastTransfer: commit dialog " << n << "rows " << n % rows << " xpos" << place.x() << " ypos"
            << place.y();

    auto* tip = new FTRecvTip(offer.taskId, offer.devName, offer.count, offer.base64Top, offer.base64Bottom,
                              offer.fileType, this);
    tip->move(place);
    m_recvDialogs.append(tip);
    m_recvTips.insert(offer.taskId, tip);
    if (offer.autoSave) {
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
    emit gridChanged();
}

FastTransfer::Offer FastTransfer::offerOf(const FTRecvTip* tip)
{
    return {tip->m_taskId, tip->m_devName, tip->m_count, false, tip->m_base64Top, tip->m_base64Bottom, tip->m_fileType};
}

void FastTransfer::placeWaiting()
{
    while (!m_waitingWindows.isEmpty() && hasPlace()) {
        ZidedurEdedeReceiveWidget* window = m_waitingWindows.takeFirst();
        m_recvDialogs.append(window);
        placeDialog(window, m_recvDialogs.size() - 1);
        window->show();
        emit gridChanged();
    }
    while (!m_waitingOffers.isEmpty() && hasPlace()) {
        placeOffer(m_waitingOffers.takeFirst());
    }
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
    if (m_waitingWindows.contains(window)) {
        window->hide();
    }
}

bool FastTransfer::dropWaitingOffer(qulonglong taskID)
{
    for (int i = 0; i < m_waitingOffers.size(); ++i) {
        if (m_waitingOffers.at(i).taskId == taskID) {
            m_waitingOffers.removeAt(i);
            qInfo() << "FastTransfer: offer" << taskID << "ended while it waited for a place";
            return true;
        }
    }
    return false;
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
    const int index = m_recvDialogs.indexOf(oldDialog);
    if (index < 0) {
        return false;
    }
    m_recvDialogs[index] = newDialog;
    placeDialog(newDialog, index);
    oldDialog->deleteLater();
    emit gridChanged();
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
    placeWaiting();
    emit gridChanged();
    return true;
}

void FastTransfer::closeZidedurEdedeRecvWidget(qulonglong taskID)
{
    ZidedurEdedeReceiveWidget* window = m_recvWidgets.take(taskID);
    if (!window) {
        return;
    }
    m_waitingWindows.removeOne(window);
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
    if (m_recvDialogs.isEmpty() && m_waitingOffers.isEmpty() && m_waitingWindows.isEmpty()) {
        return;
    }
    qInfo() << "FastTransfer: the grid is placed again on" << availableArea();
    unplacePastTheGrid();
    placeFrom(0);
    placeWaiting();
    emit gridChanged();
}

void FastTransfer::unplacePastTheGrid()
{
    const QRect area = availableArea();
    // A screen that is going reports no area for a moment: the dialogs keep their places until the next one comes.
    if (area.isEmpty()) {
        return;
    }
    QList<Offer> offers;
    QList<ZidedurEdedeReceiveWidget*> windows;
    while (m_recvDialogs.size() > placesOn(area)) {
        YvAbstractDialog* dialog = m_recvDialogs.takeLast();
        dialog->hide();
        if (auto* window = qobject_cast<ZidedurEdedeReceiveWidget*>(dialog)) {
            windows.prepend(window);
            continue;
        }
        auto* tip = static_cast<FTRecvTip*>(dialog);
        m_recvTips.remove(tip->m_taskId);
        offers.prepend(offerOf(tip));
        tip->deleteLater();
        qInfo() << "FastTransfer: offer" << tip->m_taskId << "waits for a place again";
    }
    m_waitingWindows = windows + m_waitingWindows;
    m_waitingOffers = offers + m_waitingOffers;
}

bool FastTransfer::placeDialog(YvAbstractDialog* dialog, int index)
{
    const std::optional<QPoint> place = dialogPlace(index, availableArea());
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
    if (!dropWaitingOffer(taskID)) {
        dropTip(taskID);
    }
}

void FastTransfer::slotZidedurEdedeRecvStop(qulonglong taskID)
{
    if (dropWaitingOffer(taskID) || dropTip(taskID)) {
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
