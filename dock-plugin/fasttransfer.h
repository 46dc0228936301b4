// FastTransfer: the receiving side of fast transfer in the dock. Each incoming offer gets a tip in a grid of at most
// ten dialogs in the bottom-right corner of the default screen; an accepted tip becomes the offer's receive window in
// the same place. Where places run out (the grid is full, or the work area shrinks), receive windows keep theirs and
// tips wait, hidden and unanswered, for a place: one that a window leaves, or that a change of the screen or its work
// area makes. Every dialog keeps its order in the grid, so those that come back stand where they stood. The daemon's
// time-out or the sender's stop ends a tip's wait as it ends a shown tip. The answers leave as sigConfirm and
// sigCancelRecv, which the applet passes to the daemon.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class FTRecvTip;
class QScreen;
class ZidedurEdedeReceiveWidget;
enum class ZidedurEdedeReceiveWidgetType : int;

namespace Zarn {
namespace Widget {
class YvAbstractDialog;
} // namespace Widget
} // namespace Zarn

class FastTransfer : public QObject
{
    Q_OBJECT

public:
    explicit FastTransfer(QObject* parent = nullptr);
    // Deletes the tips and windows still open: their code goes with the plug-in.
    ~FastTransfer() override;

    // Places a tip for the offer, or with autoSave accepts it at once; a tip waits for a place while the grid is
    // full, a receive window takes the place of the last tip.
    void onFTRecvRequest(qulonglong taskID, const QString& devName, int cnt, bool autoSave, const QString& base64Top,
                         const QString& base64Bottom, int fileType);

    // The user's desktop folder.
    static QString desktopSavePath();
    // The download folder + "/无线投送", made when it is missing.
    static QString defaultSavePath();

    // newDialog takes oldDialog's entry and place in the grid; oldDialog is deleted later. False when oldDialog is not
    // there.
    bool updateRecvDialog(Zarn::Widget::YvAbstractDialog* oldDialog, Zarn::Widget::YvAbstractDialog* newDialog);
    // Takes dialog out of the grid and gives the places again, so every later dialog moves one place back; dialog
    // itself is left alone.
    bool removeRecvDialog(Zarn::Widget::YvAbstractDialog* dialog);
    // Takes the task's receive window out of the grid and deletes it later.
    void closeZidedurEdedeRecvWidget(qulonglong taskID);

    // The dialogs that have a place, in place order: tips and receive windows.
    QList<Zarn::Widget::YvAbstractDialog*> recvDialogs() const { return m_recvDialogs; }
    // The tasks whose tip or receive window waits for a place, in grid order.
    QList<qulonglong> waitingOffers() const;

signals:
    void sigConfirm(bool res, qulonglong taskid, const QString& dstPath);
    void sigCancelRecv(qulonglong taskid);
    // A dialog came into the grid or left it.
    void gridChanged();

public slots:
    void slotZidedurEdedeRecvResult(qulonglong taskID, bool res);
    void slotZidedurEdedeRecvStop(qulonglong taskID);
    void slotZidedurEdedeRecvProgress(qulonglong taskID, int val);
    void slotZidedurEdedeRecvConfirmTimeout(qulonglong taskID);
    void slotFTRecvReject(FTRecvTip* ft, int result);
    void slotFTRecvAccept(FTRecvTip* ft, int result);

private:
    struct Offer
    {
        qulonglong taskId;
        QString devName;
        int count;
        QString base64Top;
        QString base64Bottom;
        int fileType;
    };

    // The offer that tip asks the user to answer.
    static Offer offerOf(const FTRecvTip* tip);
    qulonglong taskOf(Zarn::Widget::YvAbstractDialog* dialog) const;
    FTRecvTip* makeTip(const Offer& offer);
    ZidedurEdedeReceiveWidget* makeReceiveWindow(const Offer& offer);
    // A window without a place stays hidden whatever view it shows.
    void setView(ZidedurEdedeReceiveWidget* window, ZidedurEdedeReceiveWidgetType type);
    // Takes the task's tip out of the grid and deletes it later; false when the task has no tip.
    bool dropTip(qulonglong taskID);
    // Follows the default screen's geometry and work area.
    void watchScreen(QScreen* screen);
    // Gives the places of the screen as it is now: to receive windows first, then to tips, each in grid order; the
    // dialogs with a place stand on them in grid order, the others are hidden until they get one.
    void placeAgain();
    // The dialogs that get the places an area has.
    QList<Zarn::Widget::YvAbstractDialog*> dialogsWithPlaces(int places) const;
    // Stands dialog on the bottom edge of grid place index.
    void placeDialog(Zarn::Widget::YvAbstractDialog* dialog, int index, const QRect& area);
    // The log of a tip that takes place index.
    static void logPlace(int index, const QPoint& place, const QRect& area);

    // Every tip and receive window of the receive side in grid order, those waiting for a place included.
    QList<Zarn::Widget::YvAbstractDialog*> m_order;
    QList<Zarn::Widget::YvAbstractDialog*> m_recvDialogs;
    QMap<qulonglong, ZidedurEdedeReceiveWidget*> m_recvWidgets;
    QMap<qulonglong, FTRecvTip*> m_recvTips;
    QPointer<QScreen> m_screen; // the default screen whose changes are followed
};
