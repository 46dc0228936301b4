// PairdeskWidget: fast transfer, receive side: incoming offers and the user's answers.
#include "pairdeskwidget.h"

#include "verudadovuzuzdbusinterface.h"

#include <QDebug>

void PairdeskWidget::connectFastTransferReceiver() {}

void PairdeskWidget::slotShowZidedurEdedeReceiverConfirmDialog(qulonglong taskID, const QString&, int, bool,
                                                               const QString&, const QString&, int)
{
    qInfo() << "slotShowZidedurEdedeReceiverConfirmDialog: no receiver for" << taskID;
}

void PairdeskWidget::slotZidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir)
{
    qInfo() << "zidedurEdedeConfirm taskid" << taskid;
    m_dbusInterface->zidedurEdedeConfirm(recv, taskid, dstDir);
}
