// MobileAlbumView: construction, the grid with its model and delegate, what lies in its viewport, and the events
// that the page takes from its list.
#include "mobilealbumview.h"

#include "clientsettings.h"
#include "common/openingwidget.h"
#include "common/pageevents.h"
#include "common/pageuploads.h"
#include "common/phonecache.h"
#include "common/yvfmglobalphone.h"
#include "dbuscontroler.h"
#include "mobilealbumlistview.h"
#include "mobilealbummodel.h"
#include "mobilealbumviewitemdelegate.h"
#include "phonemimesappsmanager.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvfloatingmessage.h"

#include <QDBusConnection>
#include <QDebug>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

// Builds an album page out of a list, its model and its delegate, and connects them to the daemon.
// User input reaches the page through the list's signals and an event filter, while results of
// downloads come back through the D-Bus controller. They carry a context number, which the page
// compares with m_widgetID to know its own. The construction steps depend on their order: the list
// must exist before the model is attached, and the controller before the daemon's signal is
// directed to it. Listings then arrive through initModel, and m_busy holds back double clicks on
// files.
const QList<int> MobileAlbumView::iconsizes = {48, 64, 96, 128, 256};

namespace {

constexpr int kFloatingMessageHeight = 53;
constexpr int kFloatingMessagePadding = 80;
// 3600 * 1000 is 3,600,000 ms, one hour, so the message in effect stays up until code hides it.
constexpr int kFloatingMessageDurationMs = 3600 * 1000;

} // namespace

// The init steps run in this order because later ones use what earlier ones made; the scroll bar
// connection at the end needs the list from initList.
MobileAlbumView::MobileAlbumView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setObjectName(QStringLiteral("mobilealbum_view"));
    setAccessibleName(QStringLiteral("mobilealbum_view"));
    m_font = Utils::getFont(14, QFont::Normal);

    initData();
    initCachePath();
    initList();
    initViewListenDBUS();

    // A window of the page, so that it closes with it.
    m_openingWidget = new OpeningWidget(this);
    connect(m_openingWidget, &OpeningWidget::sigCancelOpen, this, &MobileAlbumView::slotCancelOpen);
    initFloatingMessage();

    // Without a clipboard instance the page still works, but it is not told when the clipboard's
    // content changes.
    if (YvfmGlobalPhone* clipboard = YvfmGlobalPhone::instance()) {
        connect(clipboard, &YvfmGlobalPhone::sig_clipboardDataChanged, this, &MobileAlbumView::slot_handleCutAction);
    }
    // The page's own address serves as its context number: it is unique among the pages alive at
    // one time.
    m_widgetID = quint64(reinterpret_cast<quintptr>(this));
    connect(m_listView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MobileAlbumView::slotVerticalScrollBarValChanged);
}

// These children would otherwise be deleted by the QWidget base, after the page's own members are
// gone. The list lets go of the model before the model is deleted.
MobileAlbumView::~MobileAlbumView()
{
    delete m_openingWidget;
    m_uploads->outlivePage();
    m_listView->setModel(nullptr);
    delete m_model;
}

// The applications by MIME type that the "Open with" submenu lists: the first page of the process has the index
// built off the GUI thread, and its watcher keeps it current.
void MobileAlbumView::initData()
{
    PhoneMimesAppsManager::instance();
}

void MobileAlbumView::initCachePath()
{
    m_currentCachePath = PhoneCache::root();
    // A failure is only logged; the page is built all the same and keeps the path.
    if (!PhoneCache::makePrivateFolder(m_currentCachePath)) {
        qInfo() << "mkdir phone collaboration path is failed!";
    }
}

void MobileAlbumView::initList()
{
    // Made without a parent: adding it to the page's layout makes it the page's child. The member
    // is set before setModel, because the model reaches the list through view().
    m_listView = new MobileAlbumListView;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 10, 0, 0);
    layout->addWidget(m_listView);

    m_model = new MobileAlbumModel(this);
    m_listView->setModel(m_model);
    m_delegate = new MobileAlbumViewItemDelegate(this);
    // Must precede the commitData connection below. Here the view connects its own slot to that
    // signal, and Qt calls slots in the order they were connected, so captureRename runs after the
    // view has stored the edit.
    m_listView->setItemDelegate(m_delegate);

    m_listView->setWrapping(true);
    m_listView->setFlow(QListView::LeftToRight);
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Renames start from the menu or the rename key only: a double click opens.
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The second entry, 64, gives tiles with icons of 64 x 64.
    const int icon = iconsizes.at(1);
    m_listView->setIconSize(QSize(icon, icon));
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->setFrameShape(QFrame::NoFrame);
    // Key events go to the list itself, but mouse and tool tip events to its viewport, so
    // eventFilter has to be installed on both.
    m_listView->installEventFilter(this);
    m_listView->viewport()->installEventFilter(this);
    m_listView->viewport()->setAutoFillBackground(false);

    // A queued connection copies its arguments and looks their types up by name, so sigDragToPC
    // depends on this registration.
    qRegisterMetaType<QModelIndexList>("QModelIndexList");
    connect(m_listView, &QWidget::customContextMenuRequested, this, &MobileAlbumView::contextMenu);
    connect(m_listView, &QListView::doubleClicked, this, &MobileAlbumView::onDoubleClicked);
    connect(m_listView, &MobileAlbumListView::sigRenameKeyPress, this, &MobileAlbumView::slot_renameAction,
            Qt::QueuedConnection);
    // Queued, so that the rename is handled after the list's focusInEvent has returned and not in
    // the middle of it.
    connect(m_listView, &MobileAlbumListView::sig_renameOK, this, &MobileAlbumView::slot_rename, Qt::QueuedConnection);
    connect(m_listView, &MobileAlbumListView::sigDragToPC, this, &MobileAlbumView::slotHandleDragName,
            Qt::QueuedConnection);
    connect(m_listView, &MobileAlbumListView::sigPasteToPhone, this, &MobileAlbumView::sendToPhone,
            Qt::QueuedConnection);
    // The editor's commit comes after the view stored it through the delegate, so the names are the committed ones.
    connect(m_delegate, &QAbstractItemDelegate::commitData, this, &MobileAlbumView::captureRename);
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this, &MobileAlbumView::abandonRenameEdit);
}

void MobileAlbumView::initViewListenDBUS()
{
    m_dbusControler = new DBUSControler(this);
    m_uploads = new PageUploads(this);
    connect(m_dbusControler, &DBUSControler::sig_downloadOK, this, &MobileAlbumView::slotHandleDownloadCallBack);
    connect(m_dbusControler, &DBUSControler::sig_downloadFailed, this, [this](qulonglong context) {
        // Only a failure with this page's context, while an open is pending, ends that open;
        // others are ignored here.
        if (context == m_widgetID && !m_openingPhonePath.isEmpty()) {
            endPendingOpen();
            countStep();
        }
    });
    connect(m_dbusControler, &DBUSControler::sigOpenFileId, this, &MobileAlbumView::slotOpenFileTaskId);
    m_dbusInterface =
        new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                       QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus(), this);
    // The slot is named by a string, so a changed signature in the controller shows up only at run
    // time, not when compiling.
    m_dbusInterface->listenSignal(QStringLiteral("sigTransferResult"), m_dbusControler,
                                  SLOT(downloadCallback(TransferResult, qulonglong)));
}

void MobileAlbumView::initFloatingMessage()
{
    using Zarn::Widget::YvFloatingMessage;
    m_floatingMessage = new YvFloatingMessage(YvFloatingMessage::TransientType, this);
    m_floatingMessage->setIcon(QIcon(QStringLiteral(":/images/info.svg")));
    const QString message = tr("Writing to the clipboard...");
    m_floatingMessage->setMessage(message);
    m_floatingMessage->setFixedHeight(kFloatingMessageHeight);
    // The width follows the translated text plus 80 pixels, so a longer translation widens the
    // message.
    m_floatingMessage->setFixedWidth(m_floatingMessage->fontMetrics().horizontalAdvance(message) +
                                     kFloatingMessagePadding);
    m_floatingMessage->setDuration(kFloatingMessageDurationMs);
    // A child that was hidden explicitly stays hidden when the page is shown.
    m_floatingMessage->hide();
}

void MobileAlbumView::initModel(const QList<ItemInfo>& items)
{
    qInfo() << "MobileAlbumView::initModel";
    // Runs for each page of a listing, so a later part also resets the count and the busy state,
    // while the model keeps the earlier rows.
    m_pendingCount = 0;
    m_busy = false;
    m_model->initModel(items);
}

void MobileAlbumView::SetCurrentCachePath(const QString& path)
{
    m_currentCachePath = path;
    qInfo() << "SetCurrentCachePathSetCurrentCachePath" << path;
    // The model's icon cache gets its folder here; initCachePath sets only the page's own path.
    m_model->setCacheFolder(path);
}

QList<ItemInfo> MobileAlbumView::visibleIndexes() const
{
    QList<ItemInfo> visible;
    for (const QModelIndex& index : m_listView->visibleIndexes()) {
        // The records are copies, so the result stays usable when rows change afterwards.
        visible.append(m_model->itemInfo(index.row()));
    }
    return visible;
}

void MobileAlbumView::slotVerticalScrollBarValChanged()
{
    emit sigVerticalScrollBarValChanged();
}

void MobileAlbumView::onDoubleClicked(const QModelIndex& index)
{
    // The check matters for the next test too: an invalid index yields an empty value, whose
    // toInt() is 0, the category of a "userdir" tile.
    if (!index.isValid()) {
        return;
    }
    if (index.data(MobileAlbumModel::ICategoryRole).toInt() == 0) {
        emit sig_goWidget(index.data(Qt::DisplayRole).toString());
        return;
    }
    // Files are not opened while the page is busy, though tiles of category 0 above still are.
    if (!m_busy) {
        m_currentIndex = index;
        slot_openAction();
    }
}

bool MobileAlbumView::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* viewport = m_listView->viewport();
    if (watched == viewport && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_listView->indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            return false;
        }
        // The phone's path is its text, never markup; the list's own tool tip (empty) would hide it again.
        const QString path = index.data(MobileAlbumModel::PhoneNameRole).toString();
        QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(path, Qt::WhiteSpaceNoWrap), viewport);
        return true;
    }
    if (watched == viewport) {
        // Does not end the handling: the event still reaches the list, so normal selection goes
        // on.
        PageEvents::clearSelectionOnEmptyRelease(m_listView, event);
    }
    if (watched == m_listView && PageEvents::isAltKeyPress(event)) {
        // Alt shortcuts belong to the window, not to the list's keyboard search.
        QWidget::event(event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MobileAlbumView::resizeEvent(QResizeEvent* event)
{
    // Centred across the list, with its top edge at half the height: a list 500 wide and a message
    // 200 wide give x = 150.
    m_floatingMessage->move((m_listView->width() - m_floatingMessage->width()) / 2, m_listView->height() / 2);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (index.data(MobileAlbumModel::ICategoryRole).toInt() == 3) {
            // Makes the list lay out the splitter rows again with a fresh size hint; the other
            // rows are left alone.
            emit m_delegate->sizeHintChanged(index);
        }
    }
    QWidget::resizeEvent(event);
}

void MobileAlbumView::slot_handleshareTextOK(const QString&, qulonglong) {}
