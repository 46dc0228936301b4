// PairdeskWidget: the record writer, the only producer of new rows of the transfer-record table.
#include "pairdeskwidget.h"

#include <QDebug>

void PairdeskWidget::slotDealDBData(const DealData& data)
{
    qInfo() << "slotDealDBData: not recorded" << data.operation << data.taskId;
}

void PairdeskWidget::startRecordWriter() {}

void PairdeskWidget::stopRecordWriter() {}

void PairdeskWidget::wakeRecordWriter() {}
