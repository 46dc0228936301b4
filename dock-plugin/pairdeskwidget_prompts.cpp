// PairdeskWidget: prompts, the reconnection reminder, relay pop-ups, send progress and the connection notice.
#include "pairdeskwidget.h"

#include "phoneplace.h"

#include <QDebug>

void PairdeskWidget::connectPrompts() {}

void PairdeskWidget::promptsOnConnected() {}

void PairdeskWidget::promptsOnDisconnected() {}

void PairdeskWidget::slotFolderNotUploadable()
{
    qInfo() << "slotFolderNotUploadable: no prompt";
}

void PairdeskWidget::slot_handletransmissionCancle(qulonglong id)
{
    qInfo() << "slot_handletransmissionCancle: not cancelled" << id;
}

void PairdeskWidget::slotSendToPhoneBegin(const QString& taskId, const QString& type, const QString&, qulonglong)
{
    qInfo() << "slotSendToPhoneBegin: no progress shown" << taskId << type;
}

void PairdeskWidget::slotSendToPhoneSuccess(qulonglong id)
{
    qInfo() << "slotSendToPhoneSuccess: no progress shown" << id;
}

void PairdeskWidget::slotConnectRetry()
{
    qInfo() << "slotConnectRetry: no reminder";
}

void PairdeskWidget::slotRetrySuccess(uchar type)
{
    qInfo() << "slotRetrySuccess: no reminder" << type;
}

void PairdeskWidget::slotRetryFailed()
{
    qInfo() << "slotRetryFailed: no reminder";
}

void PairdeskWidget::slotCancelReconnect(bool bCancel)
{
    qInfo() << "slotCancelReconnect: no reminder" << bCancel;
}

void PairdeskWidget::slotNoMatched()
{
    qInfo() << "slotNoMatched: no prompt";
}

void PairdeskWidget::slotNoMatchedAccept()
{
    openPhonePlace();
}

void PairdeskWidget::slotPromptSaveFile()
{
    qInfo() << "slotPromptSaveFile: no prompt";
}

void PairdeskWidget::slotLoseHeartbeat()
{
    qInfo() << "slotLoseHeartbeat: no prompt";
}

void PairdeskWidget::slotHandleShareTextOK(const QString&, qulonglong, qulonglong taskId)
{
    qInfo() << "slotHandleShareTextOK: no pop-up" << taskId;
}

void PairdeskWidget::slotHandlePictureOK(const QString&, qulonglong, qulonglong taskId)
{
    qInfo() << "slotHandlePictureOK: no pop-up" << taskId;
}

void PairdeskWidget::slotHandleDocumentOK(const QString&, qulonglong, qulonglong taskId)
{
    qInfo() << "slotHandleDocumentOK: no pop-up" << taskId;
}

void PairdeskWidget::slotNoCatalogAuth()
{
    qInfo() << "slotNoCatalogAuth: no prompt";
}

void PairdeskWidget::slotNoUploadAuth()
{
    qInfo() << "slotNoUploadAuth: no prompt";
}
