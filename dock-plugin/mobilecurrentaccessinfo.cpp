// MobileCurrentAccessInfo: layout, the shown path and the countdown that hides the notice.
#include "mobilecurrentaccessinfo.h"

#include "clientsettings.h"
#include "cornernotice.h"
#include "elidedlabel.h"
#include "fittingsize.h"
#include "textcolour.h"
#include "textfit.h"
#include "utils.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvhorizontalline.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

// Shows a notice with a phone's name, a folder path and a link for disconnecting, and hides it
// when a countdown of timer ticks runs out. The constructor builds the whole layout once and
// starts the repeating timer, but leaves the notice hidden. A call of setPath refills the counter,
// replaces the label's text and shows the notice if it is hidden; a tick lowers the counter or,
// once it is zero, hides the notice. The close button hides it too and leaves the counter running,
// so the next path brings the same notice back.
constexpr int kCountdownSeconds = 60;
constexpr int kPathWidth = 278;
constexpr int kPathHeight = 36;

// Home itself stays whole; below home the path starts with "/" after the home part. A sibling that merely
// shares home's first letters ("/home/alfred" under "/home/al") is not below it.
QString pathForDisplay(const QString& path)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    // The slash added to home keeps siblings out. With home "/home/al", the path "/home/al/Music"
    // passes and mid(8) leaves "/Music", while "/home/alfred" fails the test and is shown whole.
    if (path != home && path.startsWith(home + QLatin1Char('/'))) {
        return path.mid(home.size());
    }
    return path;
}

// "File path:" and the path; the separator is translated, as languages space or widen it.
QString pathLine(const QString& shownPath)
{
    return QCoreApplication::translate("MobileCurrentAccessInfo", "File path") +
           QCoreApplication::translate("MobileCurrentAccessInfo", ":", "between a label and its value") + shownPath;
}

YvLabel* blackLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new YvLabel(parent);
    // A phone's name may hold markup, which a label's default automatic format would render.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColour(label, blackAt(1));
    return label;
}

} // namespace

MobileCurrentAccessInfo::MobileCurrentAccessInfo(const QString& name, QWidget* parent)
    : YvAbstractDialog(parent), m_titleFont(Utils::getFont(14, QFont::DemiBold)),
      m_smallFont(Utils::getFont(12, QFont::Normal)), m_devName(name)
{
    initUI();
}

void MobileCurrentAccessInfo::initUI()
{
    m_contentWidget = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_contentWidget);

    auto* pathFrame = new QFrame(m_contentWidget);
    // The frame keeps its full height while the label inside varies between 18 and 36 px, so the
    // line and the link below do not move when a path takes one line or two. The label is in no
    // layout, hence the calls of adjustSize after each new text.
    pathFrame->setFixedSize(kPathWidth, kPathHeight);
    m_pathLabel = new YvLabel(pathFrame);
    m_pathLabel->setTextFormat(Qt::PlainText);
    m_pathLabel->setFixedWidth(kPathWidth);
    m_pathLabel->setMinimumHeight(18);
    m_pathLabel->setMaximumHeight(kPathHeight);
    m_pathLabel->setFont(m_smallFont);
    m_pathLabel->setWordWrap(true);
    m_pathLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pathLabel->setText(pathLine(QString()));
    m_pathLabel->adjustSize();
    auto* pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(16, 0, 16, 0);
    pathRow->addWidget(pathFrame);
    pathRow->addStretch();

    auto* line = faintLine(m_contentWidget);
    line->setFixedWidth(kPathWidth);
    auto* lineRow = new QHBoxLayout;
    lineRow->setContentsMargins(16, 0, 16, 0);
    lineRow->addWidget(line);
    lineRow->addStretch();

    auto* column = new QVBoxLayout(m_contentWidget);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    column->addLayout(makeTopRow());
    column->addSpacing(19);
    column->addLayout(pathRow);
    column->addSpacing(12);
    column->addLayout(lineRow);
    column->addSpacing(8);
    column->addLayout(makeLinkRow());

    // The width is the path's 278 px plus the 16 px margins on both sides.
    setFixedSizeFitting(this, QSize(310, 195));

    m_timer = new QTimer(this);
    // The countdown counts ticks, not time: its 60 steps last a minute only with a tick of 1000
    // ms.
    m_timer->setInterval(ClientSettings::instance().dockCountdownTickMs());
    connect(m_timer, &QTimer::timeout, this, &MobileCurrentAccessInfo::slot_timeOut);
    m_timer->start();
}

// Picture, name and sentence, and the close button, which only hides the notice.
QLayout* MobileCurrentAccessInfo::makeTopRow()
{
    QVBoxLayout* pictureColumn = CornerNotice::pictureColumn(26, m_contentWidget);
    pictureColumn->setSpacing(0);

    auto* name = blackLabel(QString(), m_titleFont, m_contentWidget);
    showElided(name, m_devName);
    name->setFixedSize(180, 20);
    auto* sentence = blackLabel(tr("is accessing files on the computer"), m_titleFont, m_contentWidget);
    sentence->setFixedWidth(180);
    sentence->setMinimumHeight(20);
    // Between 20 and 40 px, so a longer translation can wrap onto a second line.
    sentence->setMaximumHeight(40);
    sentence->setWordWrap(true);
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    textColumn->addSpacing(26);
    textColumn->addWidget(name);
    textColumn->addWidget(sentence);
    textColumn->addStretch();

    auto* closeButton = new Zarn::Widget::YvWindowCloseButton(m_contentWidget);
    closeButton->setFixedSize(50, 50);
    connect(closeButton, &QAbstractButton::clicked, this, &QWidget::hide);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 0, 0);
    row->addLayout(pictureColumn);
    row->addSpacing(8);
    row->addLayout(textColumn);
    row->addStretch();
    row->addLayout(CornerNotice::closeColumn(closeButton));
    return row;
}

QLayout* MobileCurrentAccessInfo::makeLinkRow()
{
    const CornerNotice::InvitationRow row = CornerNotice::invitationRow(
        tr("If it was not your request, please "), m_smallFont, tr("disconnect"), m_smallFont, m_contentWidget);
    connect(row.link, &QAbstractButton::clicked, this, &MobileCurrentAccessInfo::slot_disconnect);
    return row.layout;
}

void MobileCurrentAccessInfo::setPath(const QString& path)
{
    // Refilled on each call, even when the path is the one already shown.
    m_countdown = kCountdownSeconds;
    // pathLine is handed over as a function and the result is set as it stands, so the fitted text
    // already includes the "File path:" part.
    const QString shown = TextFit::fittedInLabel(pathLine, pathForDisplay(path), Qt::ElideRight, m_smallFont,
                                                 kPathWidth, TextFit::linesIn(m_smallFont, kPathHeight));
    m_pathLabel->setText(shown);
    // The tooltip gets the unshortened line to compare with; it too leaves out the home folder.
    m_pathLabel->setToolTip(TextFit::toolTip(shown, pathLine(pathForDisplay(path))));
    m_pathLabel->adjustSize();
    // A notice that is already open is not shown again, only its text changes.
    if (isHidden()) {
        show();
    }
}

void MobileCurrentAccessInfo::slot_disconnect()
{
    // Only passes the click on: ending the connection is up to whoever listens, and the notice
    // does not hide itself here.
    emit disconnect();
}

void MobileCurrentAccessInfo::slot_timeOut()
{
    // After setPath the counter is 60; ticks 1 to 60 bring it to 0 and tick 61 hides the notice.
    // It then stays at 0, and further ticks do nothing while the notice is hidden.
    if (m_countdown > 0) {
        --m_countdown;
    } else if (isVisible()) {
        hide();
    }
}
