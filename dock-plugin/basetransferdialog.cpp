// BaseTransferDialog: construction, pages, peer search, device rows, offer events and Cancel / Done.
#include "basetransferdialog.h"

#include "backgroundqueue.h"
#include "clientsettings.h"
#include "customiconlabel.h"
#include "customlabel.h"
#include "dbuscontroler.h"
#include "deviceinfowidget.h"
#include "fittingsize.h"
#include "sharppixmap.h"
#include "tipwidget.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvhorizontalline.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvspinner.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

constexpr int kPageHeight = 173;
// Three rows take 159 of the page's 173 pixels; a fourth would need 212, so from there on the list
// scrolls.
constexpr int kRowHeight = 53;
constexpr int kHintAreaWidth = 245;

const char* const kBlackHint = "<font style = 'font-size:14px; color:#000000; font-weight:normal'> %1 </font>";
const char* const kBlueHint = "<font style = 'font-size:14px; color:#0080FF; font-weight:normal'> %1 </font>";

QFont normalFont(int pixelSize)
{
    return Utils::getFont(pixelSize, QFont::Normal);
}

QFont strongFont(int pixelSize)
{
    return Utils::getFont(pixelSize, QFont::DemiBold);
}

void setWindowTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // All three groups are set, since otherwise the text would change colour when the window loses
    // the focus or the widget is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, colour);
    }
    widget->setPalette(palette);
}

// widget between two stretches of a layout of the given direction.
QBoxLayout* centred(QWidget* widget, QBoxLayout::Direction direction)
{
    // Made without a parent: the caller has to add the box to another layout, which then owns it.
    auto* box = new QBoxLayout(direction);
    box->setContentsMargins(0, 0, 0, 0);
    box->addStretch();
    box->addWidget(widget);
    box->addStretch();
    return box;
}

QFrame* dividerLine(QWidget* parent)
{
    auto* line = new Zarn::Widget::YvHorizontalLine(parent);
    line->setFrameShape(QFrame::HLine);
    // 416 is the dialog's width of 448 less its two side margins of 16.
    line->setFixedSize(416, 1);
    return line;
}

// This computer's first address with its last part hidden: "10.0.0.***." (".***" in Chinese).
QString maskedAddress(const InterfaceSource& interfaces)
{
    QString address;
    Utils::localAddress(address, interfaces);
    const bool chinese = QLocale::languageToString(QLocale().language()) == QLatin1String("Chinese");
    return address.left(qMax(0, address.lastIndexOf(QLatin1Char('.')))) +
           (chinese ? QStringLiteral(".***") : QStringLiteral(".***."));
}

// The daemon keeps the paths of each search id for its whole life, so every search needs an id of its own.
QString newSearchId()
{
    // The time alone would repeat for two searches within one millisecond, so the counter is
    // appended: the third search at 1700000000000 gets "17000000000003". The counter is shared by
    // the dialogs of the process and has no lock, so calls must stay on one thread.
    static quint64 searches = 0;
    return QString::number(QDateTime::currentMSecsSinceEpoch()) + QString::number(++searches);
}

} // namespace

BaseTransferDialog::BaseTransferDialog(QWidget* parent, const InterfaceSource& interfaces)
    : YvAbstractDialog(parent), m_dbusControler(std::make_unique<DBUSControler>()),
      m_dbusInterface(std::make_unique<VerudaDovuzuzDBUSInterface>(ClientSettings::instance().daemonService(),
                                                                   QStringLiteral("/daemon/fileservice"),
                                                                   QDBusConnection::sessionBus())),
      m_tipWidget(std::make_unique<TipWidget>()), m_summaryPictures(new BackgroundQueue(this))
{
    m_summaryPictures->setObjectName(QStringLiteral("summaryPictures"));
    setFixedSize(448, 317);
    // The widgets must exist before initConnections, which connects to the tip label, the list and
    // both buttons.
    initUi(interfaces);
    initListenDBus();
    initConnections();
}

// Defined here and not in the header, because the unique_ptr members need the complete types to
// delete their objects, and the header only declares those types.
BaseTransferDialog::~BaseTransferDialog() = default;

void BaseTransferDialog::initUi(const InterfaceSource& interfaces)
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(16, 16, 16, 16);
    main->setSpacing(0);
    main->addLayout(createHeaderRow());
    main->addSpacing(16);
    main->addWidget(dividerLine(this));

    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->setObjectName(QStringLiteral("pages"));
    m_stackedWidget->setFixedHeight(kPageHeight);
    auto* pagesColumn = new QVBoxLayout;
    pagesColumn->setContentsMargins(0, 6, 0, 0);
    pagesColumn->addWidget(m_stackedWidget);
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addLayout(pagesColumn);
    middle->addLayout(createSummaryColumn());
    main->addLayout(middle);

    main->addWidget(dividerLine(this));
    main->addSpacing(16);
    main->addLayout(createButtonRow());

    // The pages are added in the order of the Page enum, because showCurrentWidget uses its values
    // directly as stack indices.
    m_stackedWidget->addWidget(createSearchingWidget());
    m_stackedWidget->addWidget(createDeviceListWidget());
    m_stackedWidget->addWidget(createDeviceNotFoundWidget(interfaces));
    // Has to come last: it uses the refresh button of createButtonRow, the spinner of
    // createSearchingWidget and the filled stack.
    showCurrentWidget(SearchingPage);
}

QLayout* BaseTransferDialog::createHeaderRow()
{
    auto* icon = new YvLabel(this);
    icon->setFixedSize(32, 32);
    icon->setScaledContents(true);
    icon->setPixmap(
        SharpPixmap::fromFile(QStringLiteral(":/images/title.svg"), icon->size(), icon->devicePixelRatioF()));

    auto* title = new YvLabel(tr("DeZadiv"), this);
    title->setFixedHeight(21);
    title->setFont(strongFont(14));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_tipLabel = new CustomLabel(this);
    m_tipLabel->setObjectName(QStringLiteral("tipLink"));
    m_tipLabel->setText(tr("Can't find the target device?"));
    m_tipLabel->setFixedHeight(21);
    m_tipLabel->setFont(normalFont(14));
    m_tipLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(icon);
    header->addLayout(centred(title, QBoxLayout::TopToBottom));
    header->addStretch();
    header->addLayout(centred(m_tipLabel, QBoxLayout::TopToBottom));
    return header;
}

QLayout* BaseTransferDialog::createSummaryColumn()
{
    m_iconLabel = new CustomIconLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("summaryIcon"));
    m_iconLabel->setFixedSize(96, 96);
    m_iconLabel->setScaledContents(true);

    m_nameFont = normalFont(12);
    m_nameLabel = new YvLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("summaryName"));
    // With automatic detection, a text that looks like markup would be rendered as such; as plain
    // text it is shown character by character.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setFixedWidth(128);
    m_nameLabel->setMinimumHeight(18);
    // Room for two lines of 18 pixels; the label's height cannot grow beyond that.
    m_nameLabel->setMaximumHeight(36);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setWordWrap(true);
    m_nameLabel->setFont(m_nameFont);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 25, 0, 0);
    column->setSpacing(0);
    column->addLayout(centred(m_iconLabel, QBoxLayout::LeftToRight));
    column->addSpacing(8);
    column->addLayout(centred(m_nameLabel, QBoxLayout::LeftToRight));
    column->addStretch();
    return column;
}

QLayout* BaseTransferDialog::createButtonRow()
{
    m_cancelBtn = new QPushButton(tr("Cancel"), this);
    m_cancelBtn->setObjectName(QStringLiteral("cancelButton"));
    m_cancelBtn->setFixedSize(80, 36);
    m_cancelBtn->setFont(normalFont(14));

    m_refreshBtn = new Zarn::Widget::YvSuggestButton(tr("Refresh"), this);
    m_refreshBtn->setObjectName(QStringLiteral("refreshButton"));
    m_refreshBtn->setFixedSize(80, 36);
    m_refreshBtn->setFont(normalFont(14));
    // Hidden until showCurrentWidget switches to NoDevicePage, the one page that shows it.
    m_refreshBtn->hide();
    auto* refreshBox = new QHBoxLayout;
    refreshBox->setContentsMargins(16, 0, 0, 0);
    refreshBox->addWidget(m_refreshBtn);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch();
    buttons->addWidget(m_cancelBtn);
    buttons->addLayout(refreshBox);
    return buttons;
}

QWidget* BaseTransferDialog::createSearchingWidget()
{
    auto* page = new QWidget(this);
    page->setFixedHeight(kPageHeight);
    m_spinner = new Zarn::Widget::YvSpinner(page);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    m_spinner->setFixedSize(32, 32);
    auto* loading = new YvLabel(tr("Loading..."), page);
    loading->setFixedHeight(18);
    loading->setAlignment(Qt::AlignCenter);
    loading->setFont(Utils::fontForText(normalFont(12), loading->text()));
    setWindowTextColour(loading, QColor(0, 0, 0, int(255 * 0.25)));

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addLayout(centred(m_spinner, QBoxLayout::LeftToRight));
    column->addSpacing(6);
    column->addLayout(centred(loading, QBoxLayout::LeftToRight));
    column->addStretch();
    return page;
}

QWidget* BaseTransferDialog::createDeviceListWidget()
{
    m_listWidget = new QListWidget(this);
    m_listWidget->setObjectName(QStringLiteral("deviceList"));
    m_listWidget->setFixedHeight(kPageHeight);
    m_listWidget->setFrameShape(QFrame::NoFrame);
    m_listWidget->setSelectionRectVisible(false);
    // Rows are not highlighted, but itemClicked is still emitted, and slotItemClicked starts an
    // offer from it.
    m_listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows that do not fit are scrolled to, and the scroll bar leaves the rows their width.
    m_listWidget->setMinimumWidth(DeviceInfoWidget::kRowWidth + scrollBarExtent(m_listWidget));
    m_listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPalette palette = m_listWidget->palette();
    // Lets the dialog's own background show through behind the rows.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_listWidget->setPalette(palette);
    return m_listWidget;
}

QWidget* BaseTransferDialog::createDeviceNotFoundWidget(const InterfaceSource& interfaces)
{
    // The address in the hint is read once, while the dialog is built; a later change of the
    // network does not alter the text.
    auto* page = new QWidget(this);
    page->setFixedSize(270, kPageHeight);

    auto* title = new YvLabel(tr("No devices found"), page);
    title->setFixedSize(218, 24);
    title->setFont(strongFont(14));
    setWindowTextColour(title, QColor(0, 0, 0, int(255 * 0.85)));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Made without a parent, since setWidget below hands it to the scroll area, which then owns
    // it.
    auto* hints = new QWidget;
    auto* hintColumn = new QVBoxLayout(hints);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(0);
    const QString texts[] = {
        QString::fromLatin1(kBlackHint)
            .arg(tr("1.Please check if the receiver has set the device as discoverable in \"Discovery settings\".")),
        QString::fromLatin1(kBlackHint)
                .arg(tr("2.If connecting in LAN, please check if the IP address of the receiver's PC/mobile device is "
                        "at the same segment as this device:")) +
            QString::fromLatin1(kBlueHint).arg(maskedAddress(interfaces)),
    };
    // The scroll bar takes room of its own: the hints are laid out beside it, whether it shows or not.
    hints->setFixedWidth(kHintAreaWidth - scrollBarExtent(hints));
    for (const QString& text : texts) {
        auto* hint = new YvLabel(text, hints);
        hint->setTextFormat(Qt::RichText);
        hint->setMinimumHeight(42);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        hint->setFont(Utils::fontForText(normalFont(14), text));
        hintColumn->addWidget(hint);
    }
    hintColumn->addStretch();

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(kHintAreaWidth);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = scroll->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(palette);
    scroll->setWidget(hints);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(8, 18, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(scroll);
    return page;
}

void BaseTransferDialog::initListenDBus()
{
    // SLOT turns the signature into text that the compiler does not check, so a change to the
    // slot's name or parameters must be repeated here. A failure is only logged, and the dialog
    // goes on without the transfer results.
    if (!m_dbusInterface->listenSignal(QStringLiteral("sigTransferResult"), m_dbusControler.get(),
                                       SLOT(showRelayDialogCallback(TransferResult, qulonglong)))) {
        qWarning() << "BaseTransferDialog: cannot listen to sigTransferResult";
    }
}

void BaseTransferDialog::initConnections()
{
    // The object registered for sigTransferResult is also the sender of the offer signals below,
    // so the slots of this dialog depend on both connections.
    DBUSControler* controler = m_dbusControler.get();
    connect(controler, &DBUSControler::sigFastTransReceiveWait, this, &BaseTransferDialog::slotFastTransRevieveWait);
    connect(controler, &DBUSControler::sigFastTransReceiveAccept, this,
            &BaseTransferDialog::slotFastTransRevieveAccept);
    connect(controler, &DBUSControler::sigFastTransReceiveRefuse, this,
            &BaseTransferDialog::slotFastTransRevieveRefuse);
    connect(controler, &DBUSControler::sigFastTransProgress, this, &BaseTransferDialog::slotFastTransRevieveProgress);
    connect(controler, &DBUSControler::sigFastTransSuccess, this, &BaseTransferDialog::slotFastTransRevieveSuccess);
    connect(controler, &DBUSControler::sigFastTransFailed, this, &BaseTransferDialog::slotFastTransRevieveFailed);
    connect(controler, &DBUSControler::sigFastTransCancel, this, &BaseTransferDialog::slotFastTransRevieveCancel);

    connect(m_tipLabel, &CustomLabel::sigShowTipWidget, this, &BaseTransferDialog::slotShowTipDialog);
    connect(m_tipLabel, &CustomLabel::sigCloseTipWidget, this, &BaseTransferDialog::slotCloseTipDialog);
    connect(m_listWidget, &QListWidget::itemClicked, this, &BaseTransferDialog::slotItemClicked);
    // Refresh goes straight to the list page, not to the searching page. The rows there stay as
    // they are until setDevicList or updateDevicList is called with a result.
    connect(m_refreshBtn, &QPushButton::clicked, this, [this] {
        showCurrentWidget(DeviceListPage);
        searchDevList();
    });
    // The button does the same whether it reads Cancel or Done; only its text depends on the
    // running offers.
    connect(m_cancelBtn, &QPushButton::clicked, this, &BaseTransferDialog::cancelTransfer);
}

// Keeps button and spinner in step with the page: the spinner runs only for SearchingPage and
// Refresh shows only on NoDevicePage. Pages should therefore be switched through here and not on
// the stack directly.
void BaseTransferDialog::showCurrentWidget(int index)
{
    if (index == SearchingPage) {
        m_refreshBtn->hide();
        m_spinner->start();
    } else if (index == DeviceListPage) {
        m_refreshBtn->hide();
        m_spinner->stop();
    } else if (index == NoDevicePage) {
        m_refreshBtn->show();
        m_spinner->stop();
    }
    m_stackedWidget->setCurrentIndex(index);
}

void BaseTransferDialog::setDevicList(const QList<DeviceInfo>& list)
{
    addDeviceItem(list);
}

void BaseTransferDialog::updateDevicList(const QList<DeviceInfo>& list)
{
    updateDeviceItem(list);
}

// The daemon announces the files again under the new id and searches; its lists then come through the applet.
void BaseTransferDialog::searchDevList()
{
    const QString id = newSearchId();
    // The files of one search share the id, and each call carries their total number: three files
    // make three calls, each with 3. With an empty list no call is made, so no search starts.
    for (const QString& path : qAsConst(m_files)) {
        m_dbusInterface->fastTrans(path, id, m_files.size());
    }
}

void BaseTransferDialog::addDeviceItem(const QList<DeviceInfo>& list)
{
    // Set directly, because clearItems empties the task list and setCancelBtnText would then show
    // Done, although the user has not offered anything in the new list yet.
    m_cancelBtn->setText(tr("Cancel"));
    clearItems();
    for (const DeviceInfo& info : list) {
        insertDeviceRow(m_listWidget->count(), info);
    }
}

// Rows are never removed or renewed here: a shown device keeps its row and its first record.
void BaseTransferDialog::updateDeviceItem(const QList<DeviceInfo>& list)
{
    // New devices are collected first and inserted afterwards in rising order of their place in
    // list, so that each lands where list has it. With rows A, C and a list A, B, C, D, the map
    // holds B at 1 and D at 3: B goes in before C, then 3 equals the row count and D is appended.
    QMap<int, DeviceInfo> added;
    for (int i = 0; i < list.size(); ++i) {
        bool shown = false;
        for (int row = m_listWidget->count() - 1; row >= 0 && !shown; --row) {
            shown = rowAt(row)->getDevHostId() == list.at(i).devHostId;
        }
        if (!shown) {
            added.insert(i, list.at(i));
        }
    }
    for (auto entry = added.cbegin(); entry != added.cend(); ++entry) {
        insertDeviceRow(entry.key(), entry.value());
    }
}

void BaseTransferDialog::insertDeviceRow(int position, const DeviceInfo& info)
{
    auto* item = new QListWidgetItem;
    // The item has to be in the list before setItemWidget is called, which finds the place of the
    // widget through the item's index.
    if (position < m_listWidget->count()) {
        m_listWidget->insertItem(position, item);
    } else {
        m_listWidget->addItem(item);
    }
    auto* row = new DeviceInfoWidget(info, m_listWidget);
    row->setTransFiles(m_files);
    item->setSizeHint(QSize(0, kRowHeight));
    m_listWidget->setItemWidget(item, row);
}

// updateDeviceItem, rowOfTask and slotFastTransRevieveWait use the result without a check, so
// index must be that of a present row whose widget insertDeviceRow has already set.
DeviceInfoWidget* BaseTransferDialog::rowAt(int index) const
{
    return qobject_cast<DeviceInfoWidget*>(m_listWidget->itemWidget(m_listWidget->item(index)));
}

DeviceInfoWidget* BaseTransferDialog::rowOfTask(qulonglong taskId) const
{
    for (int index = 0; index < m_listWidget->count(); ++index) {
        DeviceInfoWidget* row = rowAt(index);
        if (row->getTaskId() == taskId) {
            // A stopped offer counts as having no row, so a progress or result event that was
            // already on its way cannot overwrite the Canceled status.
            return row->hasStopped(taskId) ? nullptr : row;
        }
    }
    return nullptr;
}

// A row offers once by a click; stop and resend go through its own button.
void BaseTransferDialog::slotItemClicked(QListWidgetItem* item)
{
    // While no offer is running this sets Done; the text returns to Cancel when
    // slotFastTransRevieveWait adds the task.
    setCancelBtnText();
    auto* row = qobject_cast<DeviceInfoWidget*>(m_listWidget->itemWidget(item));
    if (!row || row->getHasClicked()) {
        return;
    }
    // Marked before the request goes out, so that another click on this row ends at the check
    // above and sends no second offer.
    row->setHasClicked(true);
    row->beginOffer();
    startTrans(row->getDevHostId());
}

void BaseTransferDialog::startTrans(const QString& hostId)
{
    qInfo() << "目标发送设备 " << hostId << m_files;
    // One call offers all files to the device. No task id is known yet: it arrives later with the
    // host id, by which slotFastTransRevieveWait finds the row again.
    m_dbusInterface->zidedurEdede(m_files, hostId);
}

void BaseTransferDialog::slotFastTransRevieveWait(const QString& hostId, qulonglong taskId)
{
    // A repeated event must not add the id twice: removeTaskId takes out one entry, and a leftover
    // one would keep the button on Cancel after the offer has ended. The id is kept even when no
    // row matches the host, so that clearItems can still cancel that offer.
    if (!m_taskIdList.contains(taskId)) {
        m_taskIdList.append(taskId);
    }
    qInfo() << "等待发送中";
    setCancelBtnText();
    for (int index = 0; index < m_listWidget->count(); ++index) {
        DeviceInfoWidget* row = rowAt(index);
        if (row->getDevHostId() == hostId) {
            // This links row and task. The later events carry only the task id, and rowOfTask
            // finds no row for them until it is set here; a new offer to the same device replaces
            // the old id.
            row->setTaskId(taskId);
            return;
        }
    }
}

void BaseTransferDialog::slotFastTransRevieveAccept(qulonglong taskId)
{
    noteOfferEvent(taskId, "已接收", false);
    setRowStatus(taskId, Sending);
}

void BaseTransferDialog::slotFastTransRevieveProgress(int progress, qulonglong taskId)
{
    noteOfferEvent(taskId, "发送中", false);
    // Progress for a task without a row, or for one the user has stopped, is logged but not shown.
    if (DeviceInfoWidget* row = rowOfTask(taskId)) {
        row->setProgress(progress);
    }
}

void BaseTransferDialog::slotFastTransRevieveRefuse(qulonglong taskId)
{
    noteOfferEvent(taskId, "已拒绝", true);
    setRowStatus(taskId, Declined);
}

void BaseTransferDialog::slotFastTransRevieveSuccess(qulonglong taskId)
{
    noteOfferEvent(taskId, "发送成功", true);
    // The row is still found although noteOfferEvent has just dropped the id, because rowOfTask
    // compares the ids held by the rows and not m_taskIdList.
    setRowStatus(taskId, Sent);
}

void BaseTransferDialog::slotFastTransRevieveFailed(qulonglong taskId)
{
    noteOfferEvent(taskId, "发送失败", true);
    setRowStatus(taskId, Failed);
}

// The row already shows Canceled: it set that itself when its stop was pressed.
void BaseTransferDialog::slotFastTransRevieveCancel(qulonglong taskId)
{
    noteOfferEvent(taskId, "取消发送成功", true);
}

void BaseTransferDialog::noteOfferEvent(qulonglong taskId, const char* logLine, bool offerEnded)
{
    // The id must go before the button is renewed, which reads the list. With tasks 7 and 9
    // running, the end of 7 leaves Cancel and the end of 9 empties the list and gives Done.
    if (offerEnded) {
        removeTaskId(taskId);
    }
    qInfo() << logLine;
    setCancelBtnText();
}

void BaseTransferDialog::setRowStatus(qulonglong taskId, SendStatus status)
{
    if (DeviceInfoWidget* row = rowOfTask(taskId)) {
        row->setCurrentStatus(status);
    }
}

void BaseTransferDialog::removeTaskId(qulonglong taskId)
{
    // An id that is not in the list is ignored, so a final event that arrives after clearItems has
    // emptied the list does no harm to it.
    m_taskIdList.removeOne(taskId);
}

void BaseTransferDialog::setCancelBtnText()
{
    qInfo() << "m_taskIdList数量" << m_taskIdList.size();
    m_cancelBtn->setText(m_taskIdList.isEmpty() ? tr("Done") : tr("Cancel"));
}

void BaseTransferDialog::reject()
{
    // The base class's reject is not called, so the dialog does not hide itself here; closing it
    // is left to the receiver of sigCancelBtnClicked.
    cancelTransfer();
}

void BaseTransferDialog::mouseMoveEvent(QMouseEvent*) {}

// Stops the search and every running offer; the signal goes last, since the owner deletes the dialog in answer.
void BaseTransferDialog::cancelTransfer()
{
    // Destroys the tip and does not just hide it, so m_tipWidget is null after this line.
    m_tipWidget.reset();
    m_dbusInterface->zidedurEdedeQuick();
    clearItems();
    emit sigCancelBtnClicked();
}

void BaseTransferDialog::clearItems()
{
    // Offers still running are cancelled while their ids are known; once the list is cleared
    // nothing here could name them to the daemon.
    for (const qulonglong taskId : qAsConst(m_taskIdList)) {
        m_dbusInterface->zidedurEdedeCancel(taskId);
    }
    m_taskIdList.clear();
    m_listWidget->scrollToTop();
    // Runs from the last row to the first, so that removing one does not shift the indices still
    // to be visited.
    for (int index = m_listWidget->count() - 1; index >= 0; --index) {
        // The row widget goes first, because it can only be looked up while its item is in the
        // list. takeItem then hands the item over to the caller, which has to delete it.
        delete m_listWidget->itemWidget(m_listWidget->item(index));
        delete m_listWidget->takeItem(index);
    }
    m_listWidget->clear();
}
