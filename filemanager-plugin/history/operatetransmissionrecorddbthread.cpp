// OperateTransmissionRecordDBThread: one read of the record table per start.
#include "operatetransmissionrecorddbthread.h"

#include "utils.h"

namespace {

// The newest rows that the panel turns into items at once.
constexpr int kNewestRows = 9;

} // namespace

OperateTransmissionRecordDBThread::OperateTransmissionRecordDBThread(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<QList<TransmissionDataInfo>>("QList<TransmissionDataInfo>");
}

void OperateTransmissionRecordDBThread::run()
{
    checkDataFromDB();
}

void OperateTransmissionRecordDBThread::checkDataFromDB()
{
    const QVariantList rows =
        Utils::instance()->selectData({}, {{QStringLiteral("order"), QStringLiteral("order by Time asc")}});
    emit sig_DBData(rows);

    QList<TransmissionDataInfo> newest;
    for (int i = qMax(0, rows.size() - kNewestRows); i < rows.size(); ++i) {
        newest.append(fromRecordRow(rows.at(i).toMap()));
    }
    if (!newest.isEmpty()) {
        emit sig_checkDBData(newest, newest.size());
    }
}
