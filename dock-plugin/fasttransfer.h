// FastTransfer: the receiving side of fast transfer in the dock. Each incoming offer gets a tip in a grid of at most
// ten dialogs in the bottom-right corner of the default screen; an accepted tip becomes the offer's receive window in
// the same place. An offer that finds the grid full waits, unanswered, for a place: one that a window leaves, or
// that a change of the screen or its work area makes. The daemon's time-out or the sender's stop ends its wait as it
// ends a tip's. The answers leave as sigConfirm and sigCancelRecv, which the applet passes to the daemon.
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

    // Places a tip for the offer, or with autoSave accepts it at once; either waits for a place while the grid is
    // full.
    void onFTRecvRequest(qulonglong taskID, const QString& devName, int cnt, bool autoSave, const QString& base64Top,
                         const QString& base64Bottom, int fileType);

    // The user's desktop folder.
    static QString desktopSavePath();
    // The download folder + "/无线投送", made when it is missing.
    static QString defaultSavePath();

    // newDialog takes oldDialog's place in the grid; oldDialog is deleted later. False when oldDialog is not there.
    bool updateRecvDialog(Zarn::Widget::YvAbstractDialog* oldDialog, Zarn::Widget::YvAbstractDialog* newDialog);
    // Takes dialog out of the grid and moves every later dialog one place back; dialog itself is left alone.
    bool removeRecvDialog(Zarn::Widget::YvAbstractDialog* dialog);
    // Takes the task's receive window out of the grid and deletes it later.
    void closeZidedurEdedeRecvWidget(qulonglong taskID);

    // The grid in place order: tips and receive windows.
    QList<Zarn::Widget::YvAbstractDialog*> recvDialogs() const { return m_recvDialogs; }
    // Offers that wait for a place, in arrival order.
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
        bool autoSave;
        QString base64Top;
        QString base64Bottom;
        int fileType;
    };

    // The offer that tip asks the user to answer.
    static Offer offerOf(const FTRecvTip* tip);
    bool hasPlace() const;
    void placeOffer(const Offer& offer);
    // Gives free places to the waiting receive windows first, then to the waiting offers.
    void placeWaiting();
    ZidedurEdedeReceiveWidget* makeReceiveWindow(const Offer& offer);
    // A window without a place stays hidden whatever view it shows.
    void setView(ZidedurEdedeReceiveWidget* window, ZidedurEdedeReceiveWidgetType type);
    bool dropWaitingOffer(qulonglong taskID);
    // Stands dialog on the bottom edge of grid place index; false when the grid has no such place.
    bool placeDialog(Zarn::Widget::YvAbstractDialog* dialog, int index);
    void placeFrom(int index);
    // Takes the task's tip out of the grid and deletes it later; false when the task has no tip.
    bool dropTip(qulonglong taskID);
    // Follows the default screen's geometry and work area.
    void watchScreen(QScreen* screen);
    // Puts every dialog on its place of the screen as it is now, and gives the places it has to the waiting ones.
    void placeAgain();
    // The dialogs past the places of a shrunk area wait again, hidden, before those that waited already: a tip as
    // its offer, a receive window as it is. They come back in their order as places free.
    void unplacePastTheGrid();

    QList<Zarn::Widget::YvAbstractDialog*> m_recvDialogs;
    QMap<qulonglong, ZidedurEdedeReceiveWidget*> m_recvWidgets;
    QMap<qulonglong, FTRecvTip*> m_recvTips;
    QList<Offer> m_waitingOffers;
    // Accepted without a tip (autoSave) while the grid was full; hidden until a place frees.
    QList<ZidedurEdedeReceiveWidget*> m_waitingWindows;
    QPointer<QScreen> m_screen; // the default screen whose changes are followed
};
