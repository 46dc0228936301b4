// PairdeskWidget: the authorisation dialog, the access notice and the discovery settings.
#include "pairdeskwidget.h"

#include <QDebug>

void PairdeskWidget::authorisationOnConnected() {}

void PairdeskWidget::authorisationOnDisconnected() {}

void PairdeskWidget::slotSettingDialog()
{
    qInfo() << "slotSettingDialog: no dialog";
}

void PairdeskWidget::slotHandleDifferentTesselIdConnection(const QString&, const QString&)
{
    qInfo() << "slotHandleDifferentTesselIdConnection: no dialog, the request runs out";
}

void PairdeskWidget::slotHandleComputerAccess(const QString&)
{
    qInfo() << "slotHandleComputerAccess: no notice";
}

void PairdeskWidget::slotHandleComputerAccessAuthApply()
{
    qInfo() << "slotHandleComputerAccessAuthApply: no dialog, the request runs out";
}

void PairdeskWidget::slot_closeMobileAccessInfo()
{
    qInfo() << "slot_closeMobileAccessInfo: no notice";
}
