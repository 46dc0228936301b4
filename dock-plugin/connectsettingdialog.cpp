// ConnectSettingDialog: layout, reading and writing "connect_setting.conf", and the user's choices.
#include "connectsettingdialog.h"

#include "clientlog.h"
#include "custompressedlabel.h"
#include "dockpaths.h"
#include "inivalues.h"
#include "textcolour.h"
#include "utils.h"

#include "zarn/widget/yvhorizontalline.h"
#include "zarn/widget/yvswitchbutton.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

using Zarn::Widget::YvSwitchButton;

namespace {

// Lets the user pick one of three LAN values and a remote on/off choice, and stores both in a
// settings file. On opening, initUi builds the rows and getConfig passes the stored values to
// settingChanged, which alone sets m_lan, m_remote and the widgets that show them. Clicks on
// labels, radio buttons and the switch lead to userChanged, which compares the choice with those
// members, shows it through settingChanged and saves a real change through setConfig.
// settingChanged blocks the signals of the widgets it sets, so that showing a value is not taken
// for a user's choice.
const QString kLanKey = QStringLiteral("lan_discovered");
const QString kWanKey = QStringLiteral("wan_discovered");

const QColor kSelectedColour(0x00, 0x80, 0xFF);

QLabel* captionLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    setTextColour(label, blackAt(0.45));
    return label;
}

QBoxLayout* indentedRow(QWidget* widget, int indent)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(indent);
    row->addWidget(widget);
    row->addStretch();
    return row;
}

// The right margin of 16 matches the left margin initUi gives the column. At a dialog width of 372
// that leaves 372 - 16 - 16 = 340, the line's minimum width.
QBoxLayout* dividerRow(QWidget* parent)
{
    auto* line = faintLine(parent);
    line->setMinimumWidth(340);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 16, 0);
    row->addWidget(line);
    return row;
}

CustomPressedLabel* rowLabel(const QString& text, const QFont& font, int minimumWidth, QWidget* parent)
{
    auto* label = new CustomPressedLabel(parent);
    label->setText(text);
    label->setFont(font);
    label->setFixedHeight(21);
    label->setMinimumWidth(minimumWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColour(label, blackAt(0.85));
    return label;
}

} // namespace

ConnectSettingDialog::ConnectSettingDialog(QWidget* parent)
    : YvAbstractDialog(parent), m_strongFont(Utils::getFont(14, QFont::DemiBold)),
      m_normalFont(Utils::getFont(14, QFont::Normal))
{
    // Must come before getConfig: settingChanged uses the row labels, the buttons and the switch,
    // which are null until the rows are made.
    initUi();
    getConfig();
    // Escape rejects without a close event.
    connect(this, &QDialog::finished, this, &ConnectSettingDialog::sigCloseDialog);
}

void ConnectSettingDialog::initUi()
{
    // The default locale decides the width, independently of the translation tr() finds.
    const bool chinese = QLocale::languageToString(QLocale().language()) == QLatin1String("Chinese");
    setFixedSize(chinese ? 372 : 490, 351);
    auto* content = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);

    auto* title = new QLabel(tr("Discovery Settings"), content);
    title->setFont(m_strongFont);
    setTextColour(title, blackAt(0.85));
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setContentsMargins(8, 27, 0, 0);
    titleColumn->addWidget(title);
    auto* closeButton = new Zarn::Widget::YvWindowCloseButton(content);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setIconSize(QSize(50, 50));
    connect(closeButton, &QAbstractButton::clicked, this, &QWidget::close);
    auto* closeColumn = new QVBoxLayout;
    closeColumn->setContentsMargins(0, 0, 0, 0);
    closeColumn->addWidget(closeButton);
    closeColumn->addStretch();
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addLayout(titleColumn);
    header->addStretch();
    header->addLayout(closeColumn);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addSpacing(8);
    column->addLayout(dividerRow(content));
    column->addSpacing(15);
    column->addLayout(indentedRow(captionLabel(tr("LAN"), m_normalFont, content), 8));
    column->addSpacing(19);
    // The number is both the value stored in the file and the index into m_rowLabels and
    // m_rowButtons, so it must stay within 0 to kLanChoices - 1. The order of the rows on screen
    // is free.
    column->addLayout(makeLanRow(2, tr("Discoverable for everyone"), content));
    column->addSpacing(19);
    column->addLayout(makeLanRow(1, tr("Discoverable for the same Tessel ID only"), content));
    column->addSpacing(19);
    column->addLayout(makeLanRow(0, tr("Undiscoverable"), content));
    column->addSpacing(19);
    column->addLayout(dividerRow(content));
    column->addSpacing(19);
    column->addLayout(indentedRow(captionLabel(tr("Remote"), m_normalFont, content), 8));
    column->addSpacing(15);
    column->addLayout(makeRemoteRow(content));
    column->addStretch();
}

// The radio buttons share one parent, so that selecting one clears the others.
QBoxLayout* ConnectSettingDialog::makeLanRow(int lan, const QString& text, QWidget* content)
{
    CustomPressedLabel* label = rowLabel(text, m_normalFont, 260, content);
    auto* button = new QRadioButton(content);
    m_rowLabels[lan] = label;
    m_rowButtons[lan] = button;
    // A click on the label goes straight to userChanged; settingChanged then checks the button
    // with its signals blocked, so the choice is handled once.
    connect(label, &CustomPressedLabel::sigClicked, this, [this, lan] { userChanged(lan, m_remote); });
    connect(button, &QRadioButton::toggled, this, [this, lan](bool selected) {
        // Choosing another row also emits toggled(false) from the button that is cleared. Without
        // this test, going from row 2 to row 1 would report 2 as chosen again.
        if (selected) {
            userChanged(lan, m_remote);
        }
    });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 14, 0);
    row->addWidget(label);
    row->addSpacing(10);
    row->addStretch();
    row->addWidget(button);
    return row;
}

QBoxLayout* ConnectSettingDialog::makeRemoteRow(QWidget* content)
{
    CustomPressedLabel* label =
        rowLabel(tr("Discoverable for remote devices with the same Tessel ID only"), m_normalFont, 253, content);
    m_remoteSwitch = new YvSwitchButton(content);
    // Unlike the LAN labels, this one only flips the switch, and the switch's toggled signal
    // reports the choice. m_lan is read when that happens, so the current LAN value goes along.
    connect(label, &CustomPressedLabel::sigClicked, m_remoteSwitch, &QAbstractButton::toggle);
    connect(m_remoteSwitch, &QAbstractButton::toggled, this, [this](bool on) { userChanged(m_lan, on); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 14, 0);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(m_remoteSwitch);
    return row;
}

void ConnectSettingDialog::getConfig()
{
    QFile file(DockPaths::connectSettingFile());
    // Without a readable file the members keep their defaults, 0 and false, and no row is marked,
    // because settingChanged is not reached.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    // As the daemon reads them: absent or not a number counts as 0.
    const QHash<QString, QString> values = topLevelIniValues(file);
    settingChanged(values.value(kLanKey).toInt(), values.value(kWanKey).toInt());
}

void ConnectSettingDialog::settingChanged(int lan, int wan)
{
    m_remote = wan != 0;
    m_lan = lan;
    for (int choice = 0; choice < kLanChoices; ++choice) {
        setTextColour(m_rowLabels[choice], choice == lan ? kSelectedColour : blackAt(0.85));
        // Without the blocker, setChecked(true) would call userChanged from here. Qt itself clears
        // the previously selected button, possibly outside that button's blocker, but the row's
        // handler ignores toggled(false).
        const QSignalBlocker blocker(m_rowButtons[choice]);
        m_rowButtons[choice]->setChecked(choice == lan);
    }
    const QSignalBlocker blocker(m_remoteSwitch);
    m_remoteSwitch->setChecked(m_remote);
}

void ConnectSettingDialog::setConfig(int lan, int wan)
{
    const QString path = DockPaths::connectSettingFile();
    // QSettings would create a missing file on writing, so the check has to come first.
    if (!QFileInfo::exists(path)) {
        return;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kLanKey, lan);
    settings.setValue(kWanKey, wan);
    // Writes the values out now, which also makes status() below tell whether that worked.
    // userChanged relies on it: its signal goes out after the file has been written.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCWarning(clientLog) << "ConnectSettingDialog: cannot write" << path;
    }
}

void ConnectSettingDialog::userChanged(int lan, bool remote)
{
    // Both comparisons must come before settingChanged, which overwrites m_lan and m_remote with
    // the new values.
    const bool lanChanged = lan != m_lan;
    const bool remoteChanged = remote != m_remote;
    const int wan = remote ? 1 : 0;
    settingChanged(lan, wan);
    // Reached with nothing changed when the label of the current row is clicked again; the file is
    // then left alone.
    if (!lanChanged && !remoteChanged) {
        return;
    }
    setConfig(lan, wan);
    // From LAN 2 with remote off, turning the switch on saves 2 and 1 and emits the signal with
    // them. Choosing LAN 1 instead saves 1 and 0 and emits nothing.
    if (remoteChanged) {
        emit sigConnectionAuthorityChanged(lan, wan);
    }
}

void ConnectSettingDialog::closeEvent(QCloseEvent* event)
{
    // QDialog's own handler would reject the dialog and so emit finished, which the constructor
    // also connects to sigCloseDialog. Accepting the event without calling the base class keeps
    // one close to one signal.
    emit sigCloseDialog();
    event->accept();
}
