// TransmissionRecordWidget: construction, the more menu, removing rows and records, emptying and resizing.
#include "transmissionrecordwidget.h"

#include "bubbleareas.h"
#include "bubblelist.h"
#include "candropsplitter.h"
#include "clearrecordtipdialog.h"
#include "clientsettings.h"
#include "common/pageuploads.h"
#include "customtextedit.h"
#include "fittingsize.h"
#include "historyrecordids.h"
#include "ownedwindows.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvdesktopservices.h"
#include "zarn/widget/yvtoolbutton.h"

#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using Zarn::Widget::YvToolButton;

namespace {

// Builds the history panel, a list of rows above an input area, and keeps three places in step
// when something is removed: the list, the database and the daemon. Rows are found through an
// index by task id, which several rows may share, while m_recordIds tells which stored record a
// row really stands for. A deletion by the user goes to the database and the daemon, one reported
// to the panel just takes the row out and informs the daemon. Taking rows out moves the scroll
// bar, so the loading tied to it is disconnected first and connected again afterwards.
constexpr int kHeaderHeight = 51;
constexpr int kMoreButtonEdge = 30;
// The menu's top left corner lies 130 px left of the button's and 30 px below it, which is the
// button's own height, so the menu opens right at its lower edge.
constexpr QPoint kMoreMenuOffset(-130, 30);

void fillWindow(QWidget* widget, const QColor& colour)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, colour);
    widget->setPalette(colours);
    // A child widget does not fill its background from the palette by itself; without this the
    // colour would have no effect.
    widget->setAutoFillBackground(true);
}

} // namespace

TransmissionRecordWidget::TransmissionRecordWidget(QWidget* parent) : QWidget(parent)
{
    initTransmissionCachePath();
    // As narrow as a bubble that still holds a file card, beside the list's scroll bar.
    setMinimumWidth(qMax(220, QNChatMessage::kSmallestWidth + scrollBarExtent(this)));
    // The product is cut to a whole number: 0.02 * 255 = 5.1 gives an alpha of 5, a barely visible
    // tint over what lies behind.
    fillWindow(this, QColor(0, 0, 0, int(0.02 * 255)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(initHeader());
    layout->addWidget(initBody());

    // Created without a parent, so the destructor deletes it by hand.
    m_dbusInterface =
        new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                       QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus());
    m_uploads = new PageUploads(this);
    m_reader = new OperateTransmissionRecordDBThread(this);
    // The reader has to exist by now because it is passed in. The callback may read m_recordIds
    // through isClaimed, so it must not be called before this assignment is complete.
    m_recordIds = new HistoryRecordIds([this](const QString& taskId) { return isClaimed(taskId); }, m_reader, this);
    connect(m_recordIds, &HistoryRecordIds::rowTookRecord, this, &TransmissionRecordWidget::rowTookRecord);
    connect(m_recordIds, &HistoryRecordIds::recordOfDeletedRow, this, &TransmissionRecordWidget::deleteRecord);
}

// The reader first: nothing it runs may post to the panel while the panel goes.
TransmissionRecordWidget::~TransmissionRecordWidget()
{
    m_reader->stop(0);
    m_uploads->outlivePage();
    // Removing the rows changes the scroll bar's value, which would otherwise call the loading
    // slot of a panel that is being destroyed.
    disarmTopLoading();
    // From the last row up, so that a removal does not shift the rows still to come.
    for (int row = m_listWidget->count() - 1; row >= 0; --row) {
        removeRow(row);
    }
    delete m_dbusInterface;
}

QWidget* TransmissionRecordWidget::initHeader()
{
    auto* header = new QFrame(this);
    header->setFixedHeight(kHeaderHeight);
    auto* title = new QLabel(tr("History"), header);
    title->setFont(Utils::getFont(20, QFont::Weight(50)));

    m_moreButton = new YvToolButton(header);
    m_moreButton->setCursor(Qt::PointingHandCursor);
    m_moreButton->setFixedSize(kMoreButtonEdge, kMoreButtonEdge);
    m_moreButton->setIcon(QIcon(QStringLiteral(":/images/more_t.svg")));
    m_moreButton->setIconSize(QSize(kMoreButtonEdge, kMoreButtonEdge));
    connect(m_moreButton, &YvToolButton::clicked, this, &TransmissionRecordWidget::showMoreMenu);

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->addWidget(title);
    row->addStretch();
    row->addWidget(m_moreButton);
    return header;
}

// The upper pane holds the rows; the lower pane is the input area.
QWidget* TransmissionRecordWidget::initBody()
{
    auto* splitter = new CanDropSplitter(this);
    splitter->setOrientation(Qt::Vertical);
    connect(splitter, &CanDropSplitter::sigSendToPhone, this, &TransmissionRecordWidget::slotHandleTextEditFile);
    m_listWidget = new BubbleList(splitter);
    m_listWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_listWidget->setFrameShape(QFrame::NoFrame);
    m_listWidget->setMinimumHeight(150);
    m_listWidget->setSelectionRectVisible(false);
    m_listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    // Bubbles are never wider than the list.
    m_listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A wheel step moves a few lines of a bubble's text, not a few rows.
    m_listWidget->verticalScrollBar()->setSingleStep(QFontMetrics(BubbleAreas::font14()).height());
    // The list's own background becomes transparent and lets the panel's tint show through.
    clearBase(m_listWidget);

    splitter->addWidget(m_listWidget);
    splitter->addWidget(initInput(splitter));
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    splitter->setMinimumHeight(300);
    // Keeps both panes from being dragged down to nothing, so the list's minimum height of 150
    // holds.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    // QSplitter treats these as shares of the height it really has: 720 of 880 gives the list
    // about 82 % at first. The stretch factors 2 and 1 then divide the height gained or lost in
    // later resizes.
    splitter->setSizes({720, 160});
    // Handle 1 is the one between the two panes, and exists only after both were added. One pixel
    // high and tinted, it serves as the dividing line.
    fillWindow(splitter->handle(1), QColor(0, 0, 0, int(0.1 * 255)));
    return splitter;
}

void TransmissionRecordWidget::clearBase(QWidget* widget)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(colours);
}

QString TransmissionRecordWidget::getTextEdit() const
{
    return m_textEdit->toPlainText();
}

void TransmissionRecordWidget::setTextEdit(const QString& text)
{
    m_textEdit->setPlainText(text);
}

int TransmissionRecordWidget::listCount() const
{
    return m_listWidget->count();
}

bool TransmissionRecordWidget::isSentByComputer(int row) const
{
    const QNChatMessage* bubble = bubbleAt(row);
    return bubble && bubble->m_userType == QNChatMessage::User_Me;
}

// Null when the row's widget is not a bubble; callers test for it.
QNChatMessage* TransmissionRecordWidget::bubbleAt(int row) const
{
    return qobject_cast<QNChatMessage*>(m_listWidget->rowWidget(row));
}

// The panel's menus and dialogs run without a loop of their own: the view may delete the panel while one is open.
void TransmissionRecordWidget::showMoreMenu()
{
    auto* menu = new QMenu(this);
    const QFont font = Utils::getFont(14, QFont::Weight(57));
    QAction* recent = menu->addAction(tr("Recent"));
    recent->setFont(font);
    connect(recent, &QAction::triggered, this, &TransmissionRecordWidget::slot_recentFilesAction);
    QAction* clear = menu->addAction(tr("Clear history"));
    clear->setFont(font);
    connect(clear, &QAction::triggered, this, &TransmissionRecordWidget::slot_clearRecordsAction);
    OwnedWindows::popUp(menu, mapToGlobal(m_moreButton->mapTo(this, QPoint(0, 0)) + kMoreMenuOffset));
}

void TransmissionRecordWidget::slot_recentFilesAction()
{
    Zarn::Widget::YvDesktopServices::showFolder(QDir::homePath() + QStringLiteral("/Downloads/") +
                                                Utils::instance()->getFilterMobileName() + QStringLiteral("/"));
}

// A child of the panel, so that it is modal to the file manager's window and goes with the panel.
void TransmissionRecordWidget::slot_clearRecordsAction()
{
    auto* dialog = new ClearRecordTipDialog(this);
    connect(dialog, &QDialog::accepted, this, &TransmissionRecordWidget::clearRecords);
    OwnedWindows::openModal(dialog);
}

// The list is emptied without waiting for the queued database write, and even when no statement
// could be built. The 0 sent to the daemon stands for the whole history.
void TransmissionRecordWidget::clearRecords()
{
    SqlStatement statement;
    const QString account = Utils::instance()->getRealMobileTesselId();
    if (Utils::instance()->deleteStatement(statement, {{QStringLiteral("tesselId"), account}})) {
        Utils::instance()->writeLater({QStringLiteral("of the account"), {statement}});
    }
    clearListWidget();
    m_dbusInterface->transmissionDetele(0);
}

void TransmissionRecordWidget::clearListWidget()
{
    disarmTopLoading();
    for (int row = m_listWidget->count() - 1; row >= 0; --row) {
        removeRow(row);
    }
    m_listWidget->clear();
    // A value remembered before the list was emptied no longer matches, which tells work begun for
    // the old rows from work for the new ones.
    ++m_generation;
    m_firstReadUnderWay = false;
    m_storedRows = StoredRows::None;
    m_storedIds.clear();
    m_olderThan.reset();
    m_olderRowsLeft = false;
    m_loadingChunk = false;
    m_recordIds->clear();
    // The paging starts over together with the rows; a page or insert position kept from the old
    // list would point into rows that are gone.
    m_loadPage = 1;
    m_topInsertRow = 0;
    m_reservedTopRows = 0;
    // Connected whether or not it was before, unlike in removeRecordRow, which restores the state
    // it found.
    armTopLoading();
}

// Takes out one list row with its bubble and touches neither the database nor the daemon. It does
// not guard against the scroll bar either, so callers disarm the loading first.
void TransmissionRecordWidget::removeRow(int row)
{
    auto* bubble = qobject_cast<QNChatMessage*>(m_listWidget->takeRowWidget(m_listWidget->item(row)));
    if (bubble) {
        // Done while the bubble still carries the id it was filed under; an entry left behind
        // would point to a deleted bubble.
        unindexRow(bubble);
        OwnedWindows::closeAll(bubble);
        // The bubble lives on until the event loop deletes it, and must not reach the panel with
        // signals in that time.
        disconnect(bubble, nullptr, this, nullptr);
        // Hides the bubble and marks it as gone, so that a drag still running from it does not
        // copy its file.
        bubble->leaveList();
        // Later: the removal may come from the bubble's own delete action.
        bubble->deleteLater();
    }
    // takeItem hands the item over to the caller, who has to delete it.
    delete m_listWidget->takeItem(row);
}

// For a deletion the panel is told about: unlike deleteRowOf, it writes nothing to the database.
// Without a matching row it returns false and does not call the daemon.
bool TransmissionRecordWidget::deleteTransmissionItem(qulonglong taskId)
{
    const QNChatMessage* bubble = rowOfDeletedRecord(taskId);
    const int row = rowOf(bubble);
    if (row < 0) {
        return false;
    }
    m_recordIds->forget(bubble);
    removeRecordRow(row);
    m_dbusInterface->transmissionDetele(taskId);
    return true;
}

// The clicked row itself, not the first of its id: rows of items from the phone may share the phone's id.
void TransmissionRecordWidget::slot_handleDeleteItem(qulonglong taskId)
{
    // sender() is set only while a signal's slot runs; called in another way, the method falls
    // back to the row found by id.
    const auto* clicked = qobject_cast<const QNChatMessage*>(sender());
    deleteRowOf(clicked ? clicked : rowStandingFor(taskId));
}

// Finds the topmost row whose record has this id. The index returns rows in no useful order, and
// some are filed under an id that is not their record's, hence both tests: if rows 3 and 7 are
// filed under 12 but row 3 has no record yet, row 7 is returned.
const QNChatMessage* TransmissionRecordWidget::rowStandingFor(quint64 taskId) const
{
    const QNChatMessage* first = nullptr;
    int firstRow = -1;
    for (const QNChatMessage* bubble : m_rowsOfTask.values(taskId)) {
        const int row = rowOf(bubble);
        if (m_recordIds->recordOf(bubble) == taskId && (!first || row < firstRow)) {
            first = bubble;
            firstRow = row;
        }
    }
    return first;
}

// A row still waiting for its record goes too when it came under that id and no stored record has it: the record
// was stored under the phone's id, and another panel that knew it first deleted it.
const QNChatMessage* TransmissionRecordWidget::rowOfDeletedRecord(quint64 taskId) const
{
    const QNChatMessage* standing = rowStandingFor(taskId);
    // When the id is stored but no row stands for it, standing is null here and nothing is
    // removed; a waiting row that merely came under the same id is spared.
    if (standing || isStoredId(taskId)) {
        return standing;
    }
    return m_recordIds->waitingRowSentAs(taskId);
}

void TransmissionRecordWidget::deleteRowOf(const QNChatMessage* bubble)
{
    const int row = rowOf(bubble);
    if (row < 0) {
        return;
    }
    // Read before rowDeleted changes what is known of the row. A row without a record has nothing
    // to delete yet; should its record turn up later, recordOfDeletedRow is connected to
    // deleteRecord.
    const std::optional<quint64> record = m_recordIds->recordOf(bubble);
    m_recordIds->rowDeleted(bubble);
    removeRecordRow(row);
    if (record) {
        deleteRecord(*record);
    }
}

// 0 is no record's id to the daemon: it stands for the whole history.
void TransmissionRecordWidget::deleteRecord(quint64 taskId)
{
    SqlStatement statement;
    const QString id = QString::number(taskId);
    if (Utils::instance()->deleteStatement(statement, {{QStringLiteral("taskId"), id}})) {
        Utils::instance()->writeLater({id, {statement}});
    }
    if (taskId != 0) {
        m_dbusInterface->transmissionDetele(taskId);
    }
}

// Takes the row's time line along: with the time in row 4 and the bubble in row 5, row 5 goes
// first, which leaves the index of row 4 valid.
void TransmissionRecordWidget::removeRecordRow(int row)
{
    const bool armed = disarmTopLoading();
    removeRow(row);
    const QNChatMessage* above = bubbleAt(row - 1);
    if (row > 0 && above && above->m_userType == QNChatMessage::User_Time) {
        removeRow(row - 1);
    }
    // Loading that was already off stays off, so a removal in the middle of other work does not
    // switch it on too early.
    if (armed) {
        armTopLoading();
    }
}

// Gives -1 for a bubble without an item in the list, which the deleting methods take as nothing to
// do.
int TransmissionRecordWidget::rowOf(const QNChatMessage* bubble) const
{
    const QListWidgetItem* item = m_listWidget->itemOf(bubble);
    return item ? m_listWidget->row(item) : -1;
}

void TransmissionRecordWidget::indexRow(QNChatMessage* bubble)
{
    m_rowsOfTask.insert(bubble->m_taskId, bubble);
}

void TransmissionRecordWidget::unindexRow(QNChatMessage* bubble)
{
    if (bubble) {
        // Removes this bubble's entry alone; other rows filed under the same id keep theirs.
        m_rowsOfTask.remove(bubble->m_taskId, bubble);
    }
}

// The index is keyed by m_taskId, so the old entry must go before the id changes. Changed first,
// the entry could no longer be found and would outlast the bubble.
void TransmissionRecordWidget::rowTookRecord(QNChatMessage* bubble, quint64 taskId)
{
    unindexRow(bubble);
    bubble->m_taskId = taskId;
    indexRow(bubble);
}

bool TransmissionRecordWidget::isStoredId(quint64 taskId) const
{
    // Binary search needs m_storedIds in ascending order; whoever fills it must keep it sorted, or
    // stored ids would be missed.
    return std::binary_search(m_storedIds.cbegin(), m_storedIds.cend(), taskId);
}

// An id is taken when a stored record has it or a row already stands for it. Text that yields no
// id counts as not taken.
bool TransmissionRecordWidget::isClaimed(const QString& taskId) const
{
    const std::optional<quint64> id = recordIdOf(taskId);
    return id && (isStoredId(*id) || rowStandingFor(*id));
}

void TransmissionRecordWidget::slot_handleTransmissionDetele(qulonglong taskId)
{
    if (taskId != 0) {
        // An empty list is left alone: clearing it again would raise the generation and reset the
        // state of a first read under way.
        deleteTransmissionItem(taskId);
    } else if (m_listWidget->count() > 0) {
        clearListWidget();
    }
}

void TransmissionRecordWidget::armTopLoading()
{
    // Makes repeated calls harmless; a second connection would run the loading slot twice for each
    // change of the scroll bar.
    if (!m_scrollConnection) {
        m_scrollConnection = connect(m_listWidget->verticalScrollBar(), &QScrollBar::valueChanged, this,
                                     &TransmissionRecordWidget::slotMsgListWidgetScrollBarValChanged);
    }
}

bool TransmissionRecordWidget::disarmTopLoading()
{
    // True only if the connection existed, which lets removeRecordRow tell whether to restore it.
    // Disconnecting also makes the handle test false, so armTopLoading can connect again.
    return disconnect(m_scrollConnection);
}

void TransmissionRecordWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Line breaks, card widths and the rectangles on the right depend on the width, so each bubble
    // is dealt with again using the values it already holds.
    for (int row = 0; row < m_listWidget->count(); ++row) {
        QNChatMessage* bubble = bubbleAt(row);
        if (bubble) {
            dealMessage(bubble, m_listWidget->item(row), bubble->m_msg, bubble->m_time, bubble->m_userType);
        }
    }
}
