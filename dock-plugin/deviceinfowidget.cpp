// DeviceInfoWidget: the device row, its offer states and its own stop and resend calls.
#include "deviceinfowidget.h"

#include "clientsettings.h"
#include "elidedlabel.h"
#include "remotelabel.h"
#include "ringprogressbar.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvtoolbutton.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>
#include <optional>

using Zarn::Widget::YvLabel;

namespace {

// Upper limit for the name; a row with a badge can leave less.
constexpr int kNameElideWidth = 172;
constexpr int kRowRightMargin = 5;
constexpr int kRingEdge = 53;
// The width is a minimum, since a longer translation widens the badge; the height is fixed.
constexpr QSize kBadgeSize(35, 15);
constexpr int kBadgePadding = 4;
// Between the name's last character (an ellipsis when it is cut) and the badge.
constexpr int kBadgeGap = 6;
const QColor kQuietText(0, 0, 0, int(255 * 0.45));
const QColor kAlertText(255, 0, 0, int(255 * 0.85));

// How one state looks on the status page. The text is the untranslated source string, marked for
// translation here and passed through tr() when the state is set.
struct StatusLook
{
    const char* text;
    QColor colour;
    const char* icon;
};

// Failed leaves the switch and takes the final return, so a value outside the enumeration would
// also be shown as a failure.
StatusLook lookOf(SendStatus status)
{
    switch (status) {
    case Waiting:
        return {QT_TRANSLATE_NOOP("DeviceInfoWidget", "Waiting..."), kQuietText, ":/images/stop.svg"};
    case Sending:
        return {QT_TRANSLATE_NOOP("DeviceInfoWidget", "Sending..."), kQuietText, ":/images/stop.svg"};
    case Declined:
        return {QT_TRANSLATE_NOOP("DeviceInfoWidget", "Delined"), kAlertText, ":/images/retrans.svg"};
    case Canceled:
        return {QT_TRANSLATE_NOOP("DeviceInfoWidget", "Canceled"), kAlertText, ":/images/retrans.svg"};
    case Sent:
        return {QT_TRANSLATE_NOOP("DeviceInfoWidget", "Sent"), kQuietText, ":/images/finish.svg"};
    case Failed:
        break;
    }
    return {QT_TRANSLATE_NOOP("DeviceInfoWidget", "Failed"), kAlertText, ":/images/retrans.svg"};
}

// The button's pictures while the pointer enters, leaves and presses it; none for a sent offer.
struct ButtonPictures
{
    QString hover;
    QString normal;
    QString clicked;
};

// Follows the button's two actions: states that can be stopped share one set, states that can be
// resent the other.
std::optional<ButtonPictures> buttonPicturesOf(SendStatus status)
{
    switch (status) {
    case Waiting:
    case Sending:
        return ButtonPictures{":/images/stop_hover.svg", ":/images/stop_normal.svg", ":/images/stop_clicked.svg"};
    case Declined:
    case Canceled:
    case Failed:
        return ButtonPictures{":/images/retrans_hover.svg", ":/images/retrans_normal.svg",
                              ":/images/retrans_clicked.svg"};
    case Sent:
        break;
    }
    return std::nullopt;
}

// The label is switched to the Text role as well, because a label draws with WindowText by default
// and would ignore the colour set here.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, colour);
    }
    label->setPalette(palette);
    label->setForegroundRole(QPalette::Text);
}

// A new proxy for each call, with the service name read from the settings at that moment. Used as
// a temporary, it is destroyed at the end of the calling statement.
std::unique_ptr<VerudaDovuzuzDBUSInterface> daemonProxy()
{
    return std::make_unique<VerudaDovuzuzDBUSInterface>(ClientSettings::instance().daemonService(),
                                                        QStringLiteral("/daemon/fileservice"),
                                                        QDBusConnection::sessionBus());
}

// Equal stretches above and below centre the widget vertically. The column has no parent until the
// caller adds it to a layout.
QVBoxLayout* centredColumn(QWidget* widget)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch();
    column->addWidget(widget);
    column->addStretch();
    return column;
}

} // namespace

DeviceInfoWidget::DeviceInfoWidget(const DeviceInfo& info, QWidget* parent) : QWidget(parent), m_devInfo(info)
{
    setFixedSize(kRowWidth, kRingEdge);

    m_ringProgressBar = new RingProgressBar(
        info.devType == QLatin1String("pc_nexo") ? QStringLiteral("computer") : QStringLiteral("phone"), this);
    m_ringProgressBar->setFixedSize(kRingEdge, kRingEdge);
    m_ringProgressBar->setContentsMargins(0, 0, 0, 0);

    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->setFixedHeight(40);
    m_stackedWidget->setContentsMargins(0, 0, 0, 0);
    // The order of these two calls fixes the page numbers: 0 is the plain name, 1 the name with
    // the offer's state. setCurrentStatus relies on 1.
    m_stackedWidget->addWidget(createInitialWidget());
    m_stackedWidget->addWidget(createSendStatusWidget());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, kRowRightMargin, 0);
    row->setSpacing(0);
    row->addLayout(centredColumn(m_ringProgressBar));
    row->addLayout(centredColumn(m_stackedWidget));
    row->addStretch();
    m_stackedWidget->setCurrentIndex(0);

    // Only possible after createSendStatusWidget, which creates the button.
    connect(m_toolBtn, &QToolButton::clicked, this, &DeviceInfoWidget::slotToolBtnClicked);
}

// The name, elided, and the "Remote" badge of a remote device, at the bottom of its own column on page 1.
QHBoxLayout* DeviceInfoWidget::createNameRow(QWidget* page, bool badgeAtBottom, QLabel** nameLabel)
{
    RemoteLabel* remote = nullptr;
    int badgeWidth = 0;
    if (m_devInfo.n2nConnection) {
        remote = new RemoteLabel(page);
        remote->setFont(Utils::getFont(10, QFont::Normal));
        // The badge grows with its text but never gets narrower than 35: a text 40 wide gives 44,
        // one 20 wide gives 35.
        badgeWidth = qMax(kBadgeSize.width(), remote->fontMetrics().horizontalAdvance(remote->text()) + kBadgePadding);
        remote->setFixedSize(badgeWidth, kBadgeSize.height());
        remote->setAlignment(Qt::AlignCenter);
    }
    // The name gives way to the badge and the gap before it: all stay inside the row.
    const int badgeSpace = remote ? badgeWidth + kBadgeGap : 0;
    // Without a badge 265 - 5 - 53 = 207 is free, so the limit of 172 applies. With the narrowest
    // badge 35 + 6 more are taken, which leaves 166 for the name.
    const int nameWidth = qMin(kNameElideWidth, kRowWidth - kRowRightMargin - kRingEdge - badgeSpace);
    const QFont nameFont = Utils::getFont(16, QFont::Normal);
    const QFontMetrics metrics(nameFont);
    auto* name = new YvLabel(page);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setFixedHeight(24);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QString shown = metrics.elidedText(m_devInfo.devName, Qt::ElideRight, nameWidth);
    showShortened(name, shown, m_devInfo.devName);
    // Follows the shortened text, not the space allowed, so the badge stands right after a short
    // name.
    name->setMinimumWidth(metrics.horizontalAdvance(shown) + 2);

    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(kBadgeGap);
    nameRow->addWidget(name);
    if (remote) {
        if (badgeAtBottom) {
            auto* badgeColumn = new QVBoxLayout;
            badgeColumn->setContentsMargins(0, 0, 0, 0);
            badgeColumn->addStretch();
            badgeColumn->addWidget(remote);
            nameRow->addLayout(badgeColumn);
        } else {
            nameRow->addWidget(remote);
        }
    }
    nameRow->addStretch();
    *nameLabel = name;
    return nameRow;
}

// Page 0, shown until an offer begins. The name label keeps its default colour, so the pointer
// handed back is not used.
QWidget* DeviceInfoWidget::createInitialWidget()
{
    auto* page = new QWidget(this);
    page->setFixedHeight(40);
    QLabel* name = nullptr;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(createNameRow(page, false, &name));
    return page;
}

// Page 1. It builds a second name label of its own, since one widget cannot stand on both pages,
// and creates the status label and button that setCurrentStatus changes later.
QWidget* DeviceInfoWidget::createSendStatusWidget()
{
    auto* page = new QWidget(this);
    page->setFixedHeight(40);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    QLabel* name = nullptr;
    column->addLayout(createNameRow(page, true, &name));
    setTextColour(name, QColor(QStringLiteral("#0081FF")));

    m_statusLabel = new YvLabel(tr("Waiting..."), page);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setFixedHeight(15);
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statusLabel->setFont(Utils::fontForText(Utils::getFont(10, QFont::Normal), m_statusLabel->text()));
    m_toolBtn = new Zarn::Widget::YvToolButton(page);
    m_toolBtn->setObjectName(QStringLiteral("toolButton"));
    m_toolBtn->setFixedSize(14, 14);
    m_toolBtn->setIcon(QIcon(QStringLiteral(":/images/stop.svg")));
    m_toolBtn->setIconSize(QSize(14, 14));
    // The filter swaps the button's picture as the pointer moves over it, without a subclass of
    // the button.
    m_toolBtn->installEventFilter(this);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(2);
    statusRow->addWidget(m_statusLabel);
    statusRow->addWidget(m_toolBtn);
    statusRow->addStretch();
    column->addLayout(statusRow);
    return page;
}

void DeviceInfoWidget::setTransFiles(const QStringList& files)
{
    m_transFiles = files;
}

void DeviceInfoWidget::setHasClicked(bool clicked)
{
    m_hasClicked = clicked;
}

// Ids are matched to offers purely by order, so they must arrive in the order the offers were
// sent. Example: an offer is stopped before it has an id, then resent, which leaves [true, false].
// Id 7 takes the true and is cancelled; id 8 takes the false and runs on. With an empty list the
// id is just stored.
void DeviceInfoWidget::setTaskId(qulonglong taskId)
{
    m_taskId = taskId;
    if (!m_unnamedOffers.isEmpty() && m_unnamedOffers.takeFirst()) {
        qInfo() << "取消发送 " << taskId;
        cancelTask(taskId);
    }
}

// Must run once for each offer sent: the entry added here is what the next unclaimed id is matched
// with. A missing entry would shift later ids onto the wrong offers.
void DeviceInfoWidget::beginOffer()
{
    setCurrentStatus(Waiting);
    m_unnamedOffers.append(false);
}

// Waiting is the entry state: it alone empties the ring, turns to page 1 and puts the ring into
// sending mode. The other states only change the text, colour and icon, so they stay invisible on
// a row that has never been Waiting.
void DeviceInfoWidget::setCurrentStatus(SendStatus status)
{
    m_status = status;
    if (status == Waiting) {
        m_ringProgressBar->reset();
    }
    const StatusLook look = lookOf(status);
    m_statusLabel->setText(tr(look.text));
    // The font is chosen for the particular text, so it is chosen again whenever the text changes.
    m_statusLabel->setFont(Utils::fontForText(Utils::getFont(10, QFont::Normal), m_statusLabel->text()));
    setTextColour(m_statusLabel, look.colour);
    m_toolBtn->setIcon(QIcon(QLatin1String(look.icon)));
    if (status == Waiting) {
        m_stackedWidget->setCurrentIndex(1);
        m_ringProgressBar->setSendStatus(true);
    }
    m_statusLabel->setMinimumWidth(
        QFontMetrics(Utils::getFont(10, QFont::Normal)).horizontalAdvance(m_statusLabel->text()) + 2);
}

void DeviceInfoWidget::setProgress(int progress)
{
    m_ringProgressBar->setCurrentValue(progress);
}

// Only changes pictures. Returning false lets the button handle the same event, so its clicked
// signal still fires.
bool DeviceInfoWidget::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_toolBtn) {
        return QWidget::eventFilter(object, event);
    }
    // Looked up at each event, because the same button stops or resends depending on the state. A
    // sent offer has no pictures and keeps its finish icon.
    const std::optional<ButtonPictures> pictures = buttonPicturesOf(m_status);
    if (pictures) {
        switch (event->type()) {
        case QEvent::Enter:
            m_toolBtn->setIcon(QIcon(pictures->hover));
            break;
        case QEvent::Leave:
            m_toolBtn->setIcon(QIcon(pictures->normal));
            break;
        // Release has no case of its own: the pressed picture stays until the pointer enters or
        // leaves, or a new state sets its icon.
        case QEvent::MouseButtonPress:
            m_toolBtn->setIcon(QIcon(pictures->clicked));
            break;
        default:
            break;
        }
    }
    return false;
}

// The state at the moment of the click selects the action; a click on a sent offer does nothing.
void DeviceInfoWidget::slotToolBtnClicked()
{
    qInfo() << "当前发送状态 " << int(m_status);
    switch (m_status) {
    case Declined:
    case Canceled:
    case Failed:
        resend();
        break;
    case Waiting:
    case Sending:
        stop();
        break;
    case Sent:
        break;
    }
}

void DeviceInfoWidget::resend()
{
    // The entry is in place before the daemon is called, so the id it reports finds its offer. The
    // files are those last given to setTransFiles.
    beginOffer();
    daemonProxy()->zidedurEdede(m_transFiles, m_devInfo.devHostId);
}

// An offer without a task id yet is cancelled once "181007" names it.
void DeviceInfoWidget::stop()
{
    // The row shows Canceled at once, without waiting for the daemon to confirm.
    setCurrentStatus(Canceled);
    // Checked before m_taskId, which may still hold an earlier offer's id. If task 7 failed and
    // the resend is stopped before it is named, m_taskId is still 7 and cancelling it would leave
    // the new offer running.
    if (!m_unnamedOffers.isEmpty()) {
        // The newest entry is the offer on display; older ones keep their own marks.
        m_unnamedOffers.last() = true;
    } else if (m_taskId != 0) {
        qInfo() << "取消发送 " << m_taskId;
        cancelTask(m_taskId);
    }
}

void DeviceInfoWidget::cancelTask(qulonglong taskId)
{
    // Recorded before the call, so that hasStopped already answers true for events the
    // cancellation causes. Ids are not removed again, so late events are recognised too.
    m_stoppedTasks.insert(taskId);
    daemonProxy()->zidedurEdedeCancel(taskId);
}
