// FTRecvTip: the offer's title, thumbnails, summary, "Decline" and "Accept" with its save menu.
#include "ftrecvtip.h"

#include "customiconlabel.h"
#include "receiveoffer.h"
#include "sharppixmap.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvverticalline.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using Zarn::Widget::YvLabel;

namespace {

// How long the save menu stays open without the pointer over it, counted from its opening and
// again from each time the pointer leaves it.
constexpr int kMenuTimeoutMs = 2000;
// What the content row leaves the summary between the thumbnails and the window's right edge, in two lines.
constexpr int kThumbnailGap = 10;
constexpr int kThumbnailsWidth = ReceiveOffer::kThumbnailSide + kThumbnailGap;
// The 380 is the tip's fixed width and each 30 a side spacing of the content row, so these numbers
// must change together with setFixedSize() and initContent(). Without thumbnails the summary gets
// 380 - 30 - 30 = 320 px.
constexpr int kSummaryWidth = 380 - 30 - kThumbnailsWidth - 30;
constexpr int kSummaryLines = 2;
constexpr int kAcceptLabelWidth = 46;

} // namespace

// The unnamed last parameter is not used and the base gets no parent, so no QObject parent deletes
// the tip: whoever creates it must. The offer is kept in const members, from which FastTransfer
// later builds the receive window. The order of the steps matters: the font, the menu and the main
// layout must exist before the init methods that use them, and the signals are connected once both
// buttons are there.
FTRecvTip::FTRecvTip(qulonglong taskId, const QString& devName, int cnt, const QString& base64Top,
                     const QString& base64Bottom, int fileType, QObject*)
    : YvAbstractDialog(nullptr), m_taskId(taskId), m_devName(devName), m_count(cnt), m_base64Top(base64Top),
      m_base64Bottom(base64Bottom), m_fileType(fileType)
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    m_textFont = Utils::getFont(14, QFont::Normal);
    setFont(m_textFont);

    m_menuTimer = new QTimer(this);
    m_menuTimer->setSingleShot(true);
    m_menuTimer->setInterval(kMenuTimeoutMs);
    m_saveMenu = new QMenu(this);
    // A pop-up menu does not inherit the tip's font.
    m_saveMenu->setFont(m_textFont);
    // done() ends the dialog with the chosen folder as its result; FastTransfer reads that number
    // from finished() and takes anything but Declined as an acceptance.
    connect(m_saveMenu->addAction(tr("Save to DeZadiv folder")), &QAction::triggered, this,
            [this] { done(SaveToDefaultFolder); });
    m_saveMenu->addSeparator();
    connect(m_saveMenu->addAction(tr("Save to desktop")), &QAction::triggered, this, [this] { done(SaveToDesktop); });

    auto* main = new QVBoxLayout(this);
    main->setSpacing(0);
    // With no spacing and 10 px at the bottom, the fixed height of 188 leaves 188 - 10 - 50
    // (title) - 36 (buttons) = 92 px for the content row, enough for the 64 px thumbnails.
    main->setContentsMargins(0, 0, 0, 10);
    initTitle();
    main->addWidget(m_titleWidget, 0, Qt::AlignTop);
    initContent();
    initButtons();
    setFixedSize(380, 188);
    initSignalSlot();
}

void FTRecvTip::initTitle()
{
    m_titleWidget = new QWidget(this);
    m_titleWidget->setFixedHeight(50);
    m_titleWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_titleIcon = new YvLabel(m_titleWidget);
    m_titleIcon->setFixedSize(36, 36);
    m_titleIcon->setFocusPolicy(Qt::NoFocus);
    m_titleIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleIcon->setScaledContents(true);
    m_titleIcon->setPixmap(SharpPixmap::fromFile(QStringLiteral(":/images/title.svg"), m_titleIcon->size(),
                                                 m_titleIcon->devicePixelRatioF()));
    m_titleLabel = new YvLabel(tr("DeZadiv"), m_titleWidget);
    // A copy, so the heavier weight stays out of m_textFont, which the note and the summary use
    // afterwards.
    QFont titleFont = m_textFont;
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);

    auto* row = new QHBoxLayout(m_titleWidget);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(10);
    row->addWidget(m_titleIcon, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_titleLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
}

void FTRecvTip::initContent()
{
    m_iconLabel = new CustomIconLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("thumbnails"));
    m_iconLabel->setFixedSize(64, 64);
    m_iconLabel->setScaledContents(true);
    ReceiveOffer::showThumbnails(m_iconLabel, m_base64Top, m_base64Bottom, m_fileType, "base64Top转化失败！",
                                 "base64Bottom转化失败！");

    m_noteLabel = new YvLabel(tr("Note"), this);
    m_noteLabel->setFont(m_textFont);
    // The sender's name comes from the peer: never read as markup.
    m_summaryLabel = new YvLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    // Without thumbnails the summary takes their place too.
    const bool thumbnails = ReceiveOffer::hasThumbnails(m_base64Top, m_base64Bottom, m_fileType);
    m_summaryLabel->setFixedWidth(thumbnails ? kSummaryWidth : kSummaryWidth + kThumbnailsWidth);
    m_summaryLabel->setWordWrap(true);
    m_summaryLabel->setFont(m_textFont);
    m_summaryLabel->setTextFormat(Qt::PlainText);
    ReceiveOffer::showSummary(m_summaryLabel, m_fileType, m_count, m_devName, kSummaryLines);

    auto* texts = new QVBoxLayout;
    texts->addStretch(1);
    texts->addWidget(m_noteLabel);
    texts->addWidget(m_summaryLabel);
    texts->addStretch(1);

    auto* content = new QHBoxLayout;
    content->addSpacing(30);
    if (thumbnails) {
        content->addWidget(m_iconLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
        content->addSpacing(kThumbnailGap);
    } else {
        // The label is a child of the tip but in no layout here; left visible, it would show at
        // the tip's top left corner, over the title.
        m_iconLabel->hide();
    }
    content->addLayout(texts, 1);
    content->addSpacing(30);
    // The cast relies on the constructor having installed a QVBoxLayout. Rows stack in the order
    // they are added, so this must run after the title is added and before initButtons().
    static_cast<QVBoxLayout*>(layout())->addLayout(content, 128);
}

void FTRecvTip::initButtons()
{
    m_refuseBtn = new QPushButton(tr("Decline"), this);
    m_refuseBtn->setObjectName(QStringLiteral("declineButton"));
    m_refuseBtn->setFixedSize(170, 36);
    auto* line = new Zarn::Widget::YvVerticalLine(this);
    line->setFixedSize(3, 28);
    m_acceptBtn = new Zarn::Widget::YvSuggestButton(this);
    m_acceptBtn->setObjectName(QStringLiteral("acceptButton"));
    m_acceptBtn->setFixedSize(170, 36);
    // Makes Qt send the button the hover events that eventFilter() turns into arrow pictures.
    m_acceptBtn->setAttribute(Qt::WA_Hover);

    auto* acceptLabel = new YvLabel(tr("Accept"), m_acceptBtn);
    acceptLabel->setAlignment(Qt::AlignCenter);
    // A translation wider than 46 px widens the label instead of being cut. The row inside the
    // button takes 60 + 46 + 20 + 24 = 150 of its 170 px, so a text of up to 66 px fits before the
    // arrow runs out of room.
    acceptLabel->setFixedSize(
        qMax(kAcceptLabelWidth, acceptLabel->fontMetrics().horizontalAdvance(acceptLabel->text())), 36);
    // Clicks on the text must reach the button underneath; the arrow label needs the same.
    acceptLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette white = acceptLabel->palette();
    // Set for each colour group, so the text stays white when the tip is not the active window.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        white.setBrush(group, QPalette::ButtonText, Qt::white);
    }
    acceptLabel->setPalette(white);
    acceptLabel->setForegroundRole(QPalette::ButtonText);
    m_arrowLabel = new YvLabel(m_acceptBtn);
    m_arrowLabel->setObjectName(QStringLiteral("arrowLabel"));
    m_arrowLabel->setFixedSize(24, 24);
    m_arrowLabel->setScaledContents(true);
    m_arrowLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    setArrow(QStringLiteral(":/images/arrows_normal.svg"));

    auto* arrowColumn = new QVBoxLayout;
    arrowColumn->setSpacing(0);
    arrowColumn->setContentsMargins(0, 0, 0, 0);
    arrowColumn->addStretch();
    arrowColumn->addWidget(m_arrowLabel);
    arrowColumn->addStretch();
    auto* inside = new QHBoxLayout(m_acceptBtn);
    inside->setSpacing(0);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addSpacing(60);
    inside->addWidget(acceptLabel);
    inside->addSpacing(20);
    inside->addLayout(arrowColumn);
    inside->addStretch();
    // Installed after m_arrowLabel exists, because the filter changes that label's picture.
    m_acceptBtn->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(5, 0, 5, 0);
    buttons->addWidget(m_refuseBtn);
    buttons->addWidget(line);
    buttons->addWidget(m_acceptBtn);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
}

void FTRecvTip::initSignalSlot()
{
    // reject() finishes with 0, the value of Declined, which FastTransfer answers with a refusal.
    connect(m_refuseBtn, &QPushButton::clicked, this, &FTRecvTip::reject);
    connect(m_acceptBtn, &QPushButton::clicked, this, &FTRecvTip::popSaveMenu);
    connect(m_menuTimer, &QTimer::timeout, this, [this] {
        // The filter goes first: a Leave event caused by hiding the menu would otherwise start the
        // timer again. hide() then emits aboutToHide, and removing the filter a second time does
        // nothing.
        unwatchSaveMenu();
        m_saveMenu->hide();
    });
    // However the menu closes, its pointer watch ends with it.
    connect(m_saveMenu, &QMenu::aboutToHide, this, [this] {
        unwatchSaveMenu();
        m_menuTimer->stop();
    });
}

// It closes 2 s after it opened unless the pointer enters it.
void FTRecvTip::popSaveMenu()
{
    // popup() returns at once, so the filter and the timer are set while the menu is already open.
    // The choice arrives later through the menu's actions.
    m_saveMenu->popup(saveMenuPlace());
    m_saveMenu->installEventFilter(this);
    m_menuTimer->start();
}

// Just below the button's left corner where the menu stays on the screen and covers no other window there; else
// above the buttons, inside the tip, where it covers only the tip's own texts. Left to the toolkit, a menu that does
// not fit below moves up over the button that opened it.
QPoint FTRecvTip::saveMenuPlace() const
{
    const QSize menu = m_saveMenu->sizeHint();
    const QRect button(m_acceptBtn->mapToGlobal(QPoint(0, 0)), m_acceptBtn->size());
    // QRect::bottom() is the last row inside the button, so + 1 gives the first row under it.
    const QRect below(QPoint(button.left(), button.bottom() + 1), menu);
    if (screen()->availableGeometry().contains(below) && !coversOtherWindow(below)) {
        return below.topLeft();
    }
    const QRect tip = frameGeometry();
    const int buttonsTop = qMin(button.top(), m_refuseBtn->mapToGlobal(QPoint(0, 0)).y());
    // Keeps the menu between the tip's side edges, the left edge winning when the menu is wider
    // than the tip. For a tip from x = 1000 to 1379, a button at 1205 and a menu 200 wide, the
    // limit is 1380 - 200 = 1180, so the menu opens at 1180.
    const int left = qMax(tip.left(), qMin(button.left(), tip.right() + 1 - menu.width()));
    // A menu taller than the room above the buttons starts at the tip's top and reaches down over
    // them.
    return QPoint(left, qMax(tip.top(), buttonsTop - menu.height()));
}

// Looks at this application's own top-level widgets, such as the neighbouring tips in the grid.
// Pop-ups and tooltips are left out, which also keeps the save menu from counting as an obstacle
// to itself.
bool FTRecvTip::coversOtherWindow(const QRect& area) const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [&](const QWidget* window) {
        const Qt::WindowType type = window->windowType();
        return window != this && window->isVisible() && type != Qt::Popup && type != Qt::ToolTip &&
               window->frameGeometry().intersects(area);
    });
}

void FTRecvTip::unwatchSaveMenu()
{
    m_saveMenu->removeEventFilter(this);
}

void FTRecvTip::setArrow(const QString& path)
{
    // Drawn for the label's size and the screen's pixel ratio; the label must therefore have its
    // fixed size before the first call.
    m_arrowLabel->setPixmap(SharpPixmap::fromFile(path, m_arrowLabel->size(), m_arrowLabel->devicePixelRatioF()));
}

// Watches the open save menu for its timeout and the accept button for its arrow. Events are
// passed on to the base class afterwards, so watching does not itself swallow a click.
bool FTRecvTip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_saveMenu) {
        if (event->type() == QEvent::Enter) {
            m_menuTimer->stop();
        } else if (event->type() == QEvent::Leave) {
            // Leaving the menu gives it a full new 2 s, not the rest of the first period.
            m_menuTimer->start();
        }
    } else if (watched == m_acceptBtn) {
        switch (event->type()) {
        case QEvent::HoverLeave:
            setArrow(QStringLiteral(":/images/arrows_normal.svg"));
            break;
        // Follows moves rather than the entry, so the first move after a press also brings the
        // hover arrow back.
        case QEvent::HoverMove:
            setArrow(QStringLiteral(":/images/arrows_hover.svg"));
            break;
        case QEvent::MouseButtonPress:
            setArrow(QStringLiteral(":/images/arrows_clicked.svg"));
            break;
        default:
            break;
        }
    }
    return YvAbstractDialog::eventFilter(watched, event);
}

// The tip stays where the grid put it.
void FTRecvTip::mouseMoveEvent(QMouseEvent* event)
{
    // The base class is not called, so no dragging of its own can start from a move.
    event->accept();
}
