// PairdeskWidget: fast transfer, send side: the announcement and the device lists of the send dialog.
#include "pairdeskwidget.h"

#include "verudadovuzuzdbusinterface.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// The first file found is enough: a large tree is not walked on the GUI thread. Hidden entries do not count.
bool holdsAFile(const QString& folder)
{
    QDirIterator files(folder, QDir::Files | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    return files.hasNext();
}

// An entry that is not a folder, or a folder with a file somewhere below it.
bool hasSomethingToSend(const QStringList& entries)
{
    for (const QString& entry : entries) {
        if (!QFileInfo(entry).isDir() || holdsAFile(entry)) {
            return true;
        }
    }
    return false;
}

// A text that is not JSON counts as an empty list.
QList<DeviceInfo> devicesOf(const QString& devs)
{
    const std::optional<QList<DeviceInfo>> devices = parseDeviceList(devs);
    if (!devices) {
        qInfo().noquote() << "===> please check the string" << devs.left(256);
        return {};
    }
    return *devices;
}

} // namespace

// A dialog that is open stays as it is when nothing can be sent: its offers go on and can still be stopped.
void PairdeskWidget::slotFastTransShow(const QStringList& files, const QString&)
{
    if (!hasSomethingToSend(files)) {
        m_dbusInterface->zidedurEdedeQuick();
        slotFolderNotUploadable();
        return;
    }
    releasePrompt(NoEmptyFolder);
    if (!m_sendDialog) {
        m_sendDialog.reset(new BaseTransferDialog);
        connect(m_sendDialog.get(), &BaseTransferDialog::sigCancelBtnClicked, this,
                [this] { m_sendDialog.releaseLater(); });
    }
    m_sendDialog->showCurrentWidget(BaseTransferDialog::SearchingPage);
    m_sendDialog->setFastTransFiles(files);
    m_sendDialog->show();
    m_sendDialog->activateWindow();
}

void PairdeskWidget::slotFastTransDevList(const QString& devs)
{
    if (!m_sendDialog) {
        return;
    }
    const QList<DeviceInfo> devices = devicesOf(devs);
    if (devices.isEmpty()) {
        m_sendDialog->showCurrentWidget(BaseTransferDialog::NoDevicePage);
        return;
    }
    m_sendDialog->setDevicList(devices);
    m_sendDialog->showCurrentWidget(BaseTransferDialog::DeviceListPage);
}

void PairdeskWidget::slotFastTransDevListUpdate(const QString& devs)
{
    if (m_sendDialog) {
        m_sendDialog->updateDevicList(devicesOf(devs));
    }
}
