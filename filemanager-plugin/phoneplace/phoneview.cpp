// PhoneView: the header, the tile list, the name-width rule and the sending of dropped and pasted files.
#include "phoneview.h"

#include "common/pageevents.h"
#include "common/pageuploads.h"
#include "common/phonelistview.h"
#include "elidedlabel.h"
#include "phonemodel.h"
#include "phoneuploads.h"
#include "phoneviewitemdelegate.h"
#include "utils.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the root page of a phone in its constructor: the header, then the list with its model and
// delegate, and last the upload helper. A drop, the list's paste signal and the "Paste" menu all
// meet in sendToPhone(), which hands the paths to m_uploads. A double click on a tile leaves the
// page as sig_goWidget with the tile's name. Each resize runs setPhoneInfoWidth(), which hides or
// elides the phone's name, and makes the list ask again for the sizes that depend on the page's
// width.
const QList<int> PhoneView::iconsizes = {48, 64, 96, 128, 256};

namespace {

// Below this page width the phone's name is hidden; above, it gets the width beyond it, or beyond what the header's
// other parts take where they take more.
constexpr int kNameWidthThreshold = 270;
constexpr int kPageLeftMargin = 3;
constexpr int kHeaderLeftMargin = 10;
// As far from the page's right edge as the title from its left: where the name is elided, the button ends there.
constexpr int kHeaderRightMargin = kPageLeftMargin + kHeaderLeftMargin;
constexpr int kTitleWidth = 148;
constexpr int kHeaderSpacing = 20;

} // namespace

PhoneView::PhoneView(QWidget* parent) : QWidget(parent)
{
    // Below the 270 px of kNameWidthThreshold, so that the page can shrink to where
    // setPhoneInfoWidth() hides the name. An explicit minimum also takes the place of the wider
    // one the layout would derive from its contents.
    setMinimumWidth(233);
    setObjectName(QStringLiteral("phone_view"));
    setAccessibleName(QStringLiteral("phone_view"));
    setAcceptDrops(true);
    initUi();
    initViewListenDBUS();
}

PhoneView::~PhoneView()
{
    // Comes first, while the page is still whole, so that files on their way to the phone can go
    // on without it.
    m_uploads->outlivePage();
    // The list lets go of the model before the model is deleted. Left to QObject, both would go as
    // children of the page, after its PhoneView part, which the model and the delegate point to,
    // has ended.
    m_listView->setModel(nullptr);
    delete m_model;
}

void PhoneView::initUi()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(kPageLeftMargin, 20, 0, 0);
    m_mainLayout->setSpacing(10);
    m_mainLayout->addLayout(initHeader());
    initList();
    m_mainLayout->addWidget(m_listView);
}

QLayout* PhoneView::initHeader()
{
    auto* title = new QLabel(tr("Files"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setFont(Utils::getFont(30, QFont::Normal));
    title->setFixedSize(kTitleWidth, 42);
    title->setAlignment(Qt::AlignBottom);

    m_phoneNameLabel = new QLabel(this);
    m_phoneNameLabel->setObjectName(QStringLiteral("phoneNameLabel"));
    m_phoneNameLabel->setTextFormat(Qt::PlainText);
    m_phoneNameLabel->setMinimumHeight(18);
    m_phoneNameLabel->setFont(Utils::getFont(18, QFont::Normal));
    m_phoneNameLayout = new QVBoxLayout;
    m_phoneNameLayout->addWidget(m_phoneNameLabel);

    const QFont buttonFont = Utils::getFont(14, QFont::Normal);
    auto* disconnectButton = new QPushButton(tr("Disconnect"), this);
    disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    disconnectButton->setFont(buttonFont);
    // Must be set before m_nameReservedWidth is worked out below, which reads the button's
    // width().
    disconnectButton->setFixedWidth(QFontMetrics(buttonFont).horizontalAdvance(disconnectButton->text()) + 20);
    // The two spacings lie between title and name and between name and button. The sum is 3 + 10 +
    // 148 + 40 + 13 = 214 px plus the button: with a button of 50 px it is 264 and the threshold
    // of 270 wins, with one of 90 px it is 304.
    m_nameReservedWidth =
        qMax(kNameWidthThreshold, kPageLeftMargin + kHeaderLeftMargin + kTitleWidth + 2 * kHeaderSpacing +
                                      disconnectButton->width() + kHeaderRightMargin);
    connect(disconnectButton, &QPushButton::clicked, this, &PhoneView::slot_disconnectBtn_clicked);
    auto* buttonLayout = new QVBoxLayout;
    buttonLayout->addSpacing(0);
    buttonLayout->addWidget(disconnectButton);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kHeaderLeftMargin, 0, kHeaderRightMargin, 0);
    header->setSpacing(kHeaderSpacing);
    header->addWidget(title);
    header->addLayout(m_phoneNameLayout);
    header->addLayout(buttonLayout);
    header->addStretch();
    return header;
}

void PhoneView::initList()
{
    // Assigned before the model and the delegate are made, as both reach the list through view().
    m_listView = new PhoneListView(this);
    m_model = new PhoneModel(this);
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(new PhoneViewItemDelegate(this));
    m_listView->setWrapping(true);
    m_listView->setSpacing(10);
    m_listView->setFlow(QListView::LeftToRight);
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The delegate derives the tile size from this: 48 px icons give tiles of 120 × 120 px.
    m_listView->setIconSize(QSize(iconsizes.first(), iconsizes.first()));
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->setFrameShape(QFrame::NoFrame);
    // Both need the filter: key presses arrive at the list itself, mouse events at its viewport.
    m_listView->installEventFilter(this);
    m_listView->viewport()->installEventFilter(this);
    m_listView->viewport()->setAutoFillBackground(false);

    connect(m_listView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // This is the displayed, translated text, so whoever receives sig_goWidget has to compare
        // it with translated names.
        const QString name = index.data(Qt::DisplayRole).toString();
        qInfo() << "enterfunc name" << name;
        if (!name.isEmpty()) {
            emit sig_goWidget(name);
        }
    });
    connect(m_listView, &QWidget::customContextMenuRequested, this, &PhoneView::contextMenu);
    connect(m_listView, &PhoneListView::sigPasteToPhone, this, &PhoneView::sendToPhone);
}

void PhoneView::initViewListenDBUS()
{
    m_uploads = new PageUploads(this);
}

void PhoneView::setPhoneInfo(const QString& name)
{
    if (!name.isEmpty()) {
        m_phoneName = name;
    }
    // The name goes in at full length here; fitting it to the page is left to setPhoneInfoWidth().
    showShortened(m_phoneNameLabel, m_phoneName, m_phoneName);
}

void PhoneView::setPhoneInfoWidth(int width)
{
    if (!m_phoneNameLabel) {
        return;
    }
    if (width < kNameWidthThreshold) {
        m_phoneNameLabel->hide();
        return;
    }
    // With 270 px reserved, a page of 400 px leaves the name 130 px. With 304 reserved, a page of
    // 280 px passes the threshold but would leave -24, hence the lower bound of 0.
    const QString shown =
        m_phoneNameLabel->fontMetrics().elidedText(m_phoneName, Qt::ElideRight, qMax(0, width - m_nameReservedWidth));
    showShortened(m_phoneNameLabel, shown, m_phoneName);
    m_phoneNameLabel->show();
}

void PhoneView::setSameTesselIdFlag(bool same)
{
    m_model->setSameTesselIdFlag(same);
    m_listView->viewport()->update();
}

void PhoneView::sendToPhone(const QStringList& paths)
{
    m_uploads->send(paths, 0);
}

void PhoneView::slot_disconnectBtn_clicked()
{
    emit sig_disconnect();
}

void PhoneView::contextMenu(const QPoint& pos)
{
    if (m_listView->indexAt(pos).isValid()) {
        return;
    }
    m_listView->clearSelection();
    // Not run in a loop of its own: the page may be deleted (the phone gone) while the menu is open.
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes; until then it is
    // the page's child and goes with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(Utils::getFont(14, QFont::Normal));
    QAction* paste = menu->addAction(tr("Paste"));
    paste->setEnabled(!PhoneListView::clipboardUrls().isEmpty());
    // The clipboard is read again when the action runs, as its content may have changed since the
    // menu opened.
    connect(paste, &QAction::triggered, this,
            [this] { sendToPhone(PhoneUploads::localPaths(PhoneListView::clipboardUrls())); });
    // A scroll area reports the menu position in viewport coordinates, so indexAt() takes pos as
    // it is and the viewport maps it to the screen.
    menu->popup(m_listView->viewport()->mapToGlobal(pos));
}

void PhoneView::dragEnterEvent(QDragEnterEvent* event)
{
    // Whatever is dragged is accepted, without a look at its data, as Qt sends no drop event after
    // a refused drag. The URLs are sorted out by localPaths() at the drop.
    event->accept();
}

void PhoneView::dropEvent(QDropEvent* event)
{
    event->accept();
    sendToPhone(PhoneUploads::localPaths(event->mimeData()->urls()));
}

void PhoneView::resizeEvent(QResizeEvent* event)
{
    setPhoneInfoWidth(width());
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        // The delegate makes a splitter as wide as the page less 12 px, so the list must be told
        // to ask again. Category tiles depend on the icon size alone and are left as they are.
        if (index.data(PhoneModel::ICategoryRole).toInt() == 3) {
            emit m_listView->itemDelegate()->sizeHintChanged(index);
        }
    }
    QWidget::resizeEvent(event);
}

bool PhoneView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_listView->viewport()) {
        PageEvents::clearSelectionOnEmptyRelease(m_listView, event);
    }
    if (watched == m_listView && PageEvents::isAltKeyPress(event)) {
        // An Alt key press is handled as the page's own event instead of the list's; returning
        // true keeps the list from getting it too.
        QWidget::event(event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
