// PairdeskWidget: the authorisation dialog, the access notice and the discovery settings.
#include "pairdeskwidget.h"

#include "verudadovuzuzdbusinterface.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

void PairdeskWidget::authorisationOnConnected()
{
    m_accessNotice.releaseLater();
}

// A dialog left without its answer runs out on the daemon's side; it must not answer a later question.
void PairdeskWidget::authorisationOnDisconnected()
{
    m_accessNotice.releaseLater();
    if (m_authDialog) {
        QObject::disconnect(m_authDialog.get(), nullptr, this, nullptr);
    }
    m_authDialog.releaseLater();
}

void PairdeskWidget::slotSettingDialog()
{
    if (!m_settingDialog) {
        auto* dialog = new ConnectSettingDialog;
        connect(dialog, &ConnectSettingDialog::sigCloseDialog, this, [this] { m_settingDialog.releaseLater(); });
        connect(dialog, &ConnectSettingDialog::sigConnectionAuthorityChanged, this, [this](int lan, int wan) {
            qInfo() << "slotSettingDialog" << lan << wan;
            m_dbusInterface->setConnectionAuthority(lan, wan);
        });
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        m_settingDialog.reset(dialog);
    }
    m_settingDialog->show();
    m_settingDialog->raise();
    m_settingDialog->activateWindow();
}

void PairdeskWidget::slotHandleDifferentTesselIdConnection(const QString& strMobileName, const QString& tesselId)
{
    askAuthorisation(AUTHTYPE_CONNECT, strMobileName, tesselId);
}

void PairdeskWidget::slotHandleComputerAccessAuthApply()
{
    askAuthorisation(AUTHTYPE_ACCESS, m_phoneName, m_tesselId);
}

// One question at a time: the daemon's wait for a second one runs out. A remembered requester is answered inside
// showDialog, which then has released the dialog already.
void PairdeskWidget::askAuthorisation(AUTHTYPE type, const QString& name, const QString& id)
{
    if (m_authDialog) {
        qInfo() << "askAuthorisation: a question is open, request ignored";
        return;
    }
    auto* dialog = new ComputerAuthControl(type, name, id);
    m_authDialog.reset(dialog);
    connect(
        dialog, &QDialog::finished, this,
        [this, dialog, type] {
            const bool accepted = dialog->m_bAccept;
            if (type == AUTHTYPE_ACCESS) {
                m_dbusInterface->accessComputerAuth(accepted);
            } else {
                m_dbusInterface->differentTesselIdConnectionResponce(accepted);
            }
            m_authDialog.releaseLater();
        },
        Qt::DirectConnection);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->showDialog();
}

void PairdeskWidget::slotHandleComputerAccess(const QString& path)
{
    if (!m_accessNotice) {
        auto* notice = new MobileCurrentAccessInfo(m_phoneName);
        notice->setWindowFlag(Qt::WindowStaysOnTopHint);
        connect(notice, &QDialog::finished, this, [this] { m_accessNotice.releaseLater(); });
        connect(notice, &MobileCurrentAccessInfo::disconnect, this, &PairdeskWidget::userDisconnect);
        m_accessNotice.reset(notice);
    }
    m_accessNotice->setPath(path);
    // 10 px from the corner; the notice may have grown beyond 310 x 195 for its texts.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    moveClear(*m_accessNotice.get(), QPoint(available.width() - 10 - m_accessNotice->width(),
                                            available.height() - 10 - m_accessNotice->height()));
    m_accessNotice->show();
}

void PairdeskWidget::slot_closeMobileAccessInfo()
{
    if (m_accessNotice) {
        qInfo() << "slot_closeMobileAccessInfoslot_closeMobileAccessInfo";
        m_accessNotice->hide();
    }
}
