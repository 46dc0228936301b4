// FastTransfer: the receiving side of fast transfer in the dock. Each incoming offer gets a tip in a grid of at most
// ten dialogs in the bottom-right corner of the default screen; an accepted tip becomes the offer's receive window in
// the same place. The answers leave as sigConfirm and sigCancelRecv, which the applet passes to the daemon.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>

class FTRecvTip;
class ZidedurEdedeReceiveWidget;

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

    // Places a tip for the offer (or, with autoSave, its receive window at once), or declines when the grid is full.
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

signals:
    void sigConfirm(bool res, qulonglong taskid, const QString& dstPath);
    void sigCancelRecv(qulonglong taskid);

public slots:
    void slotZidedurEdedeRecvResult(qulonglong taskID, bool res);
    void slotZidedurEdedeRecvStop(qulonglong taskID);
    void slotZidedurEdedeRecvProgress(qulonglong taskID, int val);
    void slotZidedurEdedeRecvConfirmTimeout(qulonglong taskID);
    void slotFTRecvReject(FTRecvTip* ft, int result);
    void slotFTRecvAccept(FTRecvTip* ft, int result);

private:
    // Stands dialog on the bottom edge of grid place index; false when the grid has no such place.
    bool placeDialog(Zarn::Widget::YvAbstractDialog* dialog, int index);
    void placeFrom(int index);
    // Takes the task's tip out of the grid and deletes it later; false when the task has no tip.
    bool dropTip(qulonglong taskID);

    QList<Zarn::Widget::YvAbstractDialog*> m_recvDialogs;
    QMap<qulonglong, ZidedurEdedeReceiveWidget*> m_recvWidgets;
    QMap<qulonglong, FTRecvTip*> m_recvTips;
};
