// ComputerAuthControl: asks the user whether a phone of another account may connect, or whether the connected
// phone may access the computer's files; declines by itself when nobody answers in time.
#pragma once

#include "zarn/widget/yvdialog.h"

#include <QFont>
#include <QJsonObject>
#include <QStringList>

class QCheckBox;
class QPushButton;
class QTimer;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSuggestButton;
} // namespace Widget
} // namespace Zarn

enum AUTHTYPE
{
    AUTHTYPE_CONNECT = 0, // a phone of another tessel account asks to connect
    AUTHTYPE_ACCESS = 1,  // the connected phone asks to access the computer's files
};

class ComputerAuthControl : public Zarn::Widget::YvDialog
{
    Q_OBJECT

public:
    // id: the requester's tessel id, matched against and added to the identifiers remembered for type in
    // "daemon-config.conf", which is read here. Nothing is shown yet.
    ComputerAuthControl(AUTHTYPE type, const QString& name, const QString& id, QWidget* parent = nullptr);

    // Finishes at once as allowed, never shown, when the identifier is remembered; otherwise shows the question
    // and starts the countdown.
    void showDialog();

    // The answer, valid once the dialog has finished: true when allowed.
    bool m_bAccept = false;

public slots:
    void slot_refuseBtnClicked();
    void slot_acceptBtnClicked();
    // One second of the countdown; the step that would reach 0 closes the dialog declined.
    void slot_timeOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initUI();
    // Makes the folder and the file when missing; false when that fails.
    bool checkCfgFile();
    void loadCfg();
    void rememberDevice();
    QString declineText() const;

    QFont m_titleFont;
    QFont m_textFont;
    AUTHTYPE m_authType;
    int m_countdown;
    QString m_devName;
    QWidget* m_contentWidget = nullptr;
    QPushButton* m_refuseBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_acceptBtn = nullptr;
    QCheckBox* m_noAskCheckBox = nullptr;
    QTimer* m_timer = nullptr;
    QJsonObject m_cfgObject;
    QString m_cfgPath;
    QStringList m_rememberedIds;
    Zarn::Widget::YvLabel* m_noAskLabel = nullptr;
    QString m_devId;
};
