// FastTransfer: the receiving side of fast transfer in the dock. Each incoming offer gets a tip in a grid of at most
// ten dialogs in the bottom-right corner of the default screen; an accepted tip becomes the offer's receive window in
// the same place. Where places run out (the grid is full, or the work area shrinks), receive windows keep theirs
// first, and the dialogs past the places are piled on the last place, each over the one before and leaving the
// buttons of that one in view: no offer waits unseen while its answer time runs, and every running transfer keeps its
// Cancel.
// A place that frees goes to the first dialog of the pile. Every dialog keeps its order in the grid, so when the area
// grows back each stands where it stood. The answers leave as sigConfirm and sigCancelRecv, which the applet passes to
// the daemon.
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

    // Shows a tip for the offer, or with autoSave accepts it at once and shows its receive window; while the grid is
    // full, the tip is piled on the last place and the window takes that place.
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

    // The dialogs shown, tips and receive windows: those with a place of their own in place order, then those piled
    // on the last place, from the lowest of the pile up.
    QList<Zarn::Widget::YvAbstractDialog*> recvDialogs() const { return m_recvDialogs; }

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
    FTRecvTip* makeTip(const Offer& offer);
    ZidedurEdedeReceiveWidget* makeReceiveWindow(const Offer& offer);
    // A window shown again in its new view comes to the front: the dialogs piled over it are raised again.
    void setView(ZidedurEdedeReceiveWidget* window, ZidedurEdedeReceiveWidgetType type);
    // Takes the task's tip out of the grid and deletes it later; false when the task has no tip.
    bool dropTip(qulonglong taskID);
    // Follows the default screen's geometry and work area.
    void watchScreen(QScreen* screen);
    // Gives the places of the screen as it is now: to receive windows first, then to tips, each in grid order; the
    // dialogs with a place stand on them in grid order, the others are piled on the last place in that order.
    void placeAgain();
    // Receive windows, then tips, each in grid order: who gets a place of its own first, and who lies lower in the
    // pile (a tip stays in front of windows, so no window may lie over one).
    QList<Zarn::Widget::YvAbstractDialog*> byPriority() const;
    // Stands dialog on the bottom edge of grid place index, or raised px above it; never above the area.
    void placeDialog(Zarn::Widget::YvAbstractDialog* dialog, int index, int raised, const QRect& area);
    // Stacks the pile on the last place from its lowest dialog up.
    void raisePile();
    // The log of a tip that takes place index.
    static void logPlace(int index, const QPoint& place, const QRect& area);

    // Every tip and receive window of the receive side in grid order, the piled ones included.
    QList<Zarn::Widget::YvAbstractDialog*> m_order;
    QList<Zarn::Widget::YvAbstractDialog*> m_recvDialogs;
    // The dialog on the last place and those piled over it, from the lowest up; empty while every dialog has a place.
    QList<Zarn::Widget::YvAbstractDialog*> m_pile;
    QMap<qulonglong, ZidedurEdedeReceiveWidget*> m_recvWidgets;
    QMap<qulonglong, FTRecvTip*> m_recvTips;
    QPointer<QScreen> m_screen; // the default screen whose changes are followed
};
