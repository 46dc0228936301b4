// PairdeskWidget: fast transfer, send side: the announcement and the device lists of the send dialog.
#include "pairdeskwidget.h"

#include <QDebug>

void PairdeskWidget::slotFastTransShow(const QStringList& files, const QString&)
{
    qInfo() << "slotFastTransShow: no send dialog for" << files.size() << "entries";
}

void PairdeskWidget::slotFastTransDevList(const QString&)
{
    qInfo() << "slotFastTransDevList: no send dialog";
}

void PairdeskWidget::slotFastTransDevListUpdate(const QString&)
{
    qInfo() << "slotFastTransDevListUpdate: no send dialog";
}
