// PairdeskWidget: fast transfer, receive side: incoming offers and the user's answers.
#include "pairdeskwidget.h"

#include "dbuscontroler.h"
#include "fasttransfer.h"
#include "verudadovuzuzdbusinterface.h"

#include <QDebug>

#include <climits>

// Carries fast transfers offered to this computer between the daemon and the FastTransfer object.
// An offer passes through the confirm slot into onFTRecvRequest; the user's answer returns as
// sigConfirm and leaves through zidedurEdedeConfirm, a cancel through zidedurEdedeCancel. Results,
// progress, stops and timeouts go straight to FastTransfer. connectFastTransferReceiver has to run
// before any offer or corner window is handled, because the offer slot and moveClear both use
// m_fastTransfer.
void PairdeskWidget::connectFastTransferReceiver()
{
    m_fastTransfer = new FastTransfer(this);
    DBUSControler* controler = m_dbusControler.get();
    // The bus carries the count as an unsigned 64-bit number.
    connect(controler, &DBUSControler::sigQuciklyShareConfirm, this,
            [this](qulonglong taskID, const QString& devName, qulonglong cnt, bool autoSave, const QString& base64Top,
                   const QString& base64Bottom, int fileType) {
                // Capped before the cast, because a count above INT_MAX does not fit the int:
                // 3000000000 arrives as 2147483647.
                slotShowZidedurEdedeReceiverConfirmDialog(taskID, devName, int(qMin(cnt, qulonglong(INT_MAX))),
                                                          autoSave, base64Top, base64Bottom, fileType);
            });
    connect(controler, &DBUSControler::sigQuciklyShareRecvResult, m_fastTransfer,
            &FastTransfer::slotZidedurEdedeRecvResult);
    connect(controler, &DBUSControler::sigQuciklyShareRecvProgress, m_fastTransfer,
            &FastTransfer::slotZidedurEdedeRecvProgress);
    connect(controler, &DBUSControler::sigQuciklyShareRecvStop, m_fastTransfer,
            &FastTransfer::slotZidedurEdedeRecvStop);
    connect(controler, &DBUSControler::sigZidedurEdedeRecvConfirmTimeout, m_fastTransfer,
            &FastTransfer::slotZidedurEdedeRecvConfirmTimeout);
    connect(m_fastTransfer, &FastTransfer::sigConfirm, this, &PairdeskWidget::slotZidedurEdedeConfirm);
    // Offer dialogs take space near the corner, so each change of their grid moves the windows
    // they now cover.
    connect(m_fastTransfer, &FastTransfer::gridChanged, this, &PairdeskWidget::keepCornerWindowsClear);
    connect(m_fastTransfer, &FastTransfer::sigCancelRecv, this, [this](qulonglong taskId) {
        qInfo() << "zideduredede cancel " << taskId;
        m_dbusInterface->zidedurEdedeCancel(taskId);
    });
}

void PairdeskWidget::slotShowZidedurEdedeReceiverConfirmDialog(qulonglong taskID, const QString& dev, int cnt,
                                                               bool autoSave, const QString& base64Top,
                                                               const QString& base64Bottom, int fileType)
{
    m_fastTransfer->onFTRecvRequest(taskID, dev, cnt, autoSave, base64Top, base64Bottom, fileType);
}

// Acceptance and refusal take the same path; recv alone tells them apart.
void PairdeskWidget::slotZidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir)
{
    qInfo() << "zidedurEdedeConfirm taskid" << taskid;
    m_dbusInterface->zidedurEdedeConfirm(recv, taskid, dstDir);
}
