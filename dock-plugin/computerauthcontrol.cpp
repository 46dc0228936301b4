// ComputerAuthControl: the question, its countdown and the identifiers remembered in "daemon-config.conf".
#include "computerauthcontrol.h"

#include "elidedlabel.h"

#include "centredrow.h"
#include "clientlog.h"
#include "clientsettings.h"
#include "dialogdivider.h"
#include "dockpaths.h"
#include "sharppixmap.h"
#include "textcolour.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSuggestButton;

namespace {

// Puts a yes/no question with a countdown to the user and keeps the identifiers that need no
// further question in a JSON file. The constructor reads that file and builds the widgets;
// showDialog then either finishes at once for a remembered identifier or shows the question and
// starts the timer. Both buttons and the last timer tick end in close(), with the answer in
// m_bAccept, which stays false unless Allow is clicked or the identifier was remembered. Allow
// with the box ticked also rewrites the file.
const QString kConnectKey = QStringLiteral("ForeverConnectDevInfo");
const QString kAccessKey = QStringLiteral("ForeverAccessPcDevInfo");

// The daemon waits 30 s for the answer: the dialog declines one second before, so that no answer comes too late.
constexpr int kCountdownSeconds = 29;

// Each type of question has its own list, so a phone remembered for connecting is still asked
// about file access.
QString keyOf(AUTHTYPE type)
{
    return type == AUTHTYPE_ACCESS ? kAccessKey : kConnectKey;
}

// The non-empty texts of the array under key, each once: an empty identifier would match every request that
// carries none.
QStringList rememberedIdsOf(const QJsonObject& config, const QString& key)
{
    QStringList ids;
    // A missing key or a value that is not an array gives an empty array, and an entry that is not
    // a string gives an empty text. So ["a", "", 5, "a"] yields just "a".
    for (const QJsonValue& value : config.value(key).toArray()) {
        const QString id = value.toString();
        if (!id.isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

// The file is always written from this object, so a further list has to be added here too, or the
// next write would drop it.
QJsonObject configOf(const QStringList& connectIds, const QStringList& accessIds)
{
    return QJsonObject{{kConnectKey, QJsonArray::fromStringList(connectIds)},
                       {kAccessKey, QJsonArray::fromStringList(accessIds)}};
}

// Replaces the file by rename, so that a reader never sees half of it.
bool writeConfig(const QString& path, const QJsonObject& config)
{
    // The path is empty when checkCfgFile could not make the folder, because it sets m_cfgPath
    // only after that step.
    if (path.isEmpty()) {
        return false;
    }
    QSaveFile file(path);
    // The && chain reaches commit() only after a successful open and write. On an earlier failure
    // the temporary file is discarded and the previous file stays as it was.
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(config).toJson()) >= 0 && file.commit();
}

} // namespace

ComputerAuthControl::ComputerAuthControl(AUTHTYPE type, const QString& name, const QString& id, QWidget* parent)
    : YvDialog(parent), m_titleFont(Utils::getFont(14, QFont::DemiBold)), m_textFont(Utils::getFont(14, QFont::Normal)),
      m_authType(type), m_countdown(kCountdownSeconds), m_devName(name), m_devId(id)
{
    loadCfg();
    initUI();
    // The label exists only once initUI has run, so the filter cannot be installed earlier. It
    // lets a click on the text toggle the box beside it.
    m_noAskLabel->installEventFilter(this);
}

void ComputerAuthControl::initUI()
{
    setFixedSize(380, 287);
    m_contentWidget = new QWidget(this);

    auto* title = new YvLabel(m_authType == AUTHTYPE_ACCESS ? tr("Requesting access to files on the computer")
                                                            : tr("Requesting connection with the computer"),
                              m_contentWidget);
    title->setFont(m_titleFont);
    // Wider than the name below it: the Latin face needs up to 300 px for the English titles.
    title->setFixedSize(340, 21);
    title->setForegroundRole(QPalette::ToolTipText);
    title->setAlignment(Qt::AlignCenter);

    auto* picture = new QLabel(m_contentWidget);
    picture->setFixedSize(64, 64);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(
        SharpPixmap::fromFile(QStringLiteral(":/images/phone.png"), QSize(), picture->devicePixelRatioF()));

    auto* name = new YvLabel(m_contentWidget);
    showElided(name, m_devName);
    name->setFont(m_textFont);
    name->setFixedSize(296, 20);
    name->setAlignment(Qt::AlignCenter);
    setTextColour(name, blackAt(0.3));

    // Without an identifier there is nothing to remember.
    m_noAskCheckBox = new QCheckBox(m_contentWidget);
    m_noAskCheckBox->setFixedSize(20, 20);
    m_noAskCheckBox->setEnabled(!m_devId.isEmpty());
    m_noAskLabel = new YvLabel(tr("Do not ask again"), m_contentWidget);
    m_noAskLabel->setFont(m_textFont);
    m_noAskLabel->setMaximumSize(154, 20);
    m_noAskLabel->setEnabled(!m_devId.isEmpty());
    auto* checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(0, 0, 0, 0);
    checkRow->addStretch();
    checkRow->addWidget(m_noAskCheckBox);
    checkRow->addSpacing(10);
    checkRow->addWidget(m_noAskLabel);
    checkRow->addStretch();

    // m_countdown already holds its starting value, so the button first reads "Decline (29s)" in
    // English.
    m_refuseBtn = new QPushButton(declineText(), m_contentWidget);
    m_refuseBtn->setFixedSize(170, 36);
    m_refuseBtn->setFont(m_textFont);
    m_acceptBtn = new YvSuggestButton(tr("Allow"), m_contentWidget);
    m_acceptBtn->setFixedSize(170, 36);
    m_acceptBtn->setFont(m_textFont);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_refuseBtn);
    buttonRow->addSpacing(9);
    addDialogDivider(buttonRow, m_contentWidget);
    buttonRow->addSpacing(9);
    buttonRow->addWidget(m_acceptBtn);
    buttonRow->addStretch();

    auto* column = new QVBoxLayout(m_contentWidget);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(centredRow(title));
    column->addSpacing(20);
    column->addLayout(centredRow(picture));
    column->addSpacing(16);
    column->addLayout(centredRow(name));
    column->addSpacing(8);
    column->addLayout(checkRow);
    column->addSpacing(24);
    column->addLayout(buttonRow);
    addContent(m_contentWidget, Qt::AlignHCenter | Qt::AlignVCenter);

    m_timer = new QTimer(this);
    // One tick takes one off the countdown whatever the interval is, so the 29 steps last 29
    // seconds only with an interval of 1000 ms. showDialog starts the timer, not this method.
    m_timer->setInterval(ClientSettings::instance().dockCountdownTickMs());
    connect(m_timer, &QTimer::timeout, this, &ComputerAuthControl::slot_timeOut);
    connect(m_refuseBtn, &QPushButton::clicked, this, &ComputerAuthControl::slot_refuseBtnClicked);
    connect(m_acceptBtn, &QPushButton::clicked, this, &ComputerAuthControl::slot_acceptBtnClicked);
}

QString ComputerAuthControl::declineText() const
{
    return tr("Decline (%1s)").arg(m_countdown);
}

void ComputerAuthControl::showDialog()
{
    // m_rememberedIds holds only the list for this type of question. The dialog is never shown on
    // this path and the timer never starts.
    if (!m_devId.isEmpty() && m_rememberedIds.contains(m_devId)) {
        // Set before accept(), so that whatever reacts to the dialog finishing already reads the
        // right answer.
        m_bAccept = true;
        accept();
        return;
    }
    show();
    // The countdown is not reset here: it runs on from the value the constructor gave it.
    m_timer->start();
}

void ComputerAuthControl::slot_timeOut()
{
    // Counted down before the text is renewed: the first tick shows 28, the 28th shows 1, and the
    // 29th reaches 0 and closes without ever showing 0.
    --m_countdown;
    if (m_countdown <= 0) {
        m_timer->stop();
        // With both buttons disabled, no late click can change the answer. m_bAccept is left alone
        // and is still false, which makes the timeout a refusal.
        m_refuseBtn->setEnabled(false);
        m_acceptBtn->setEnabled(false);
        close();
        return;
    }
    m_refuseBtn->setText(declineText());
}

void ComputerAuthControl::slot_refuseBtnClicked()
{
    m_timer->stop();
    m_bAccept = false;
    close();
}

void ComputerAuthControl::slot_acceptBtnClicked()
{
    // Stopped first, so that no further tick can close the dialog as timed out while the answer is
    // being stored.
    m_timer->stop();
    m_bAccept = true;
    // The answer is already set at this point, so a failure to save the identifier does not turn
    // it into a refusal.
    if (m_noAskCheckBox->isChecked() && !m_devId.isEmpty()) {
        rememberDevice();
    }
    close();
}

// Writes both arrays as read, with the identifier added to the one of this question; entries that are not
// identifiers are dropped.
void ComputerAuthControl::rememberDevice()
{
    // The file is replaced as a whole, so both lists are rebuilt from what was read; writing one
    // alone would erase the other.
    QStringList connectIds = rememberedIdsOf(m_cfgObject, kConnectKey);
    QStringList accessIds = rememberedIdsOf(m_cfgObject, kAccessKey);
    // A reference, so the append below changes the list that configOf receives. With connect ["a"]
    // and access ["b"], remembering "c" for access gives ["a"] and ["b", "c"].
    QStringList& ids = m_authType == AUTHTYPE_ACCESS ? accessIds : connectIds;
    if (!ids.contains(m_devId)) {
        ids.append(m_devId);
    }
    // Keeps the list in memory in step with the file, so another showDialog on this object
    // finishes at once.
    if (!m_rememberedIds.contains(m_devId)) {
        m_rememberedIds.append(m_devId);
    }
    qInfo() << "ComputerAuthControl: remember" << m_devId;
    m_cfgObject = configOf(connectIds, accessIds);
    // A failed write is only logged. The identifier then stays remembered for the life of this
    // object but not beyond it.
    if (!writeConfig(m_cfgPath, m_cfgObject)) {
        qDebug() << "could't open conf file";
    }
}

bool ComputerAuthControl::eventFilter(QObject* watched, QEvent* event)
{
    // The event type is tested before the cast, which is valid for mouse events only. The box's
    // own enabled state decides, so without an identifier a click on the text does nothing. The
    // event is still passed on to the base class.
    if (watched == m_noAskLabel && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_noAskCheckBox->isEnabled()) {
        m_noAskCheckBox->toggle();
    }
    return YvDialog::eventFilter(watched, event);
}

bool ComputerAuthControl::checkCfgFile()
{
    const QString folder = DockPaths::configFolder();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qCWarning(clientLog) << "mkdir vorlen-mobile-daemon config path is failed!";
        return false;
    }
    // Set only once the folder exists; until then the empty path makes writeConfig refuse.
    m_cfgPath = QDir(folder).filePath(QStringLiteral("daemon-config.conf"));
    if (!QFile::exists(m_cfgPath)) {
        qInfo() << "create conf file: " << m_cfgPath;
        // A new file starts with two empty arrays, so the read that follows in loadCfg finds valid
        // JSON. If this fails, m_cfgPath stays set and rememberDevice can try the same path again.
        if (!writeConfig(m_cfgPath, configOf({}, {}))) {
            qCWarning(clientLog) << "create conf file error";
            return false;
        }
        qInfo() << "create conf success";
    }
    return true;
}

// Each early return leaves m_cfgObject and m_rememberedIds empty, so a file that cannot be read or
// parsed leads to the question being asked, never to a silent acceptance.
void ComputerAuthControl::loadCfg()
{
    if (!checkCfgFile()) {
        return;
    }
    QFile file(m_cfgPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "could't open conf file";
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "json error!";
        return;
    }
    // If the top level is valid JSON but not an object, this gives an empty object and nothing
    // counts as remembered.
    m_cfgObject = document.object();
    m_rememberedIds = rememberedIdsOf(m_cfgObject, keyOf(m_authType));
}
