// BaseTransferDialog: the summary of the files to send and the discovery tip.
#include "basetransferdialog.h"

#include "customiconlabel.h"
#include "tipwidget.h"

#include <QDebug>

void BaseTransferDialog::setFastTransFiles(const QStringList& files)
{
    qInfo() << "跨屏快传待传输文件 " << files;
    m_files = files;
    m_iconLabel->clearIcons();
}

// The tip is gone once Cancel / Done ran.
void BaseTransferDialog::slotShowTipDialog()
{
    if (m_tipWidget) {
        m_tipWidget->show();
    }
}

void BaseTransferDialog::slotCloseTipDialog()
{
    if (m_tipWidget) {
        m_tipWidget->hide();
    }
}
