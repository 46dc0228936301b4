// PhoneOpenWithDialog: layout, the two lists of applications, ticking, "Confirm" and "Add other programs".
#include "phoneopenwithdialog.h"

#include "customopenentry.h"
#include "desktopfile.h"
#include "mimeicon.h"
#include "ownedwindows.h"
#include "phonemimesappsmanager.h"
#include "phoneopenwithdialoglistitem.h"
#include "phoneopenwithdialoglistspareritem.h"
#include "properties.h"
#include "stepwiserelease.h"
#include "utils.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvflowlayout.h"
#include "zarn/widget/yvhorizontalline.h"

#include <QCheckBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int kTitleRoom = 35;
constexpr int kItemWidth = 220;
constexpr int kItemHeight = 50;
constexpr int kButtonHeight = 36;
// Time spent making or releasing rows per turn of the event loop: thousands of entries would hold the window for
// seconds.
constexpr qint64 kRowsTurnMs = 20;

const QString kFallbackIcon = QStringLiteral("application-x-desktop");
// The type of a name that no pattern matches. Never "inode/directory": the chosen program would become the
// desktop's handler of folders.
const QString kUnmatchedType = QStringLiteral("application/octet-stream");

QString appOf(const QWidget* row)
{
    return row->property("app").toString();
}

// Qt's open-file dialog, a child of parent without a loop of its own: the page that opened parent may close it
// (the phone gone) while the file dialog is open, and the file dialog goes with it.
void chooseFile(QWidget* parent, const std::function<void(const QString&)>& chosen)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, chosen);
    OwnedWindows::openModal(dialog);
}

QList<PhoneOpenWithDialogListItem*> rowsOf(const QLayout* layout)
{
    QList<PhoneOpenWithDialogListItem*> rows;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* row = qobject_cast<PhoneOpenWithDialogListItem*>(layout->itemAt(i)->widget())) {
            rows.append(row);
        }
    }
    return rows;
}

} // namespace

PhoneOpenWithDialog::PhoneOpenWithDialog(const QString& path, QWidget* parent)
    : BaseDialog(parent), m_path(path), m_fileChooser(chooseFile)
{
    setWindowFlags(windowFlags() &
                   ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
    // A timer, not a posted call, so that the window's own timers and input get their turns between the rows'.
    m_rowsTimer.setSingleShot(true);
    m_rowsTimer.setInterval(0);
    connect(&m_rowsTimer, &QTimer::timeout, this, [this] { addListedRows(kRowsTurnMs); });
    initUI();
    initConnect();
    initData();
    PhoneMimesAppsManager::instance()->whenReady(this, [this] { listApplications(); });
}

// Without their layout, rows that go are not looked for among thousands of layout items.
PhoneOpenWithDialog::~PhoneOpenWithDialog()
{
    delete m_contentWidget->layout();
}

// A dialog that goes on closing lets its rows go first, a few per turn, while it stays hidden: deleted with it at
// once, thousands of rows would hold the window for a tenth of a second or more.
void PhoneOpenWithDialog::done(int result)
{
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_rowsTimer.stop();
    m_rows = Rows::Closed;
    m_listedRows.clear();
    BaseDialog::done(result);
    if (deleteOnClose) {
        StepwiseRelease::release(this, m_contentWidget, kRowsTurnMs);
    }
}

void PhoneOpenWithDialog::setFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

void PhoneOpenWithDialog::initUI()
{
    setFont(Utils::getFont(14, QFont::Normal));
    setFixedSize(710, 450);
    setTitle(tr("Open with"));

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("PhoneOpenWithDialog-QScrollArea"));
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The scroll area sizes the content to the viewport's width and the rows' wrapped height, also after a row
    // is added.
    m_scrollArea->setWidgetResizable(true);
    QScroller::grabGesture(m_scrollArea, QScroller::TouchGesture);
    m_scrollArea->installEventFilter(this);
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &PhoneOpenWithDialog::showRowsInView);
    // Transparent without a style sheet, under which each of thousands of rows is polished again whenever it is
    // made, moved or deleted.
    m_scrollArea->viewport()->setAutoFillBackground(false);

    m_contentWidget = new QWidget;
    m_contentWidget->setObjectName(QStringLiteral("contentWidget"));
    m_contentWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_contentWidget->installEventFilter(this);
    m_recommendedLayout = new Zarn::Widget::YvFlowLayout;
    m_otherLayout = new Zarn::Widget::YvFlowLayout;
    auto* contentLayout = new QVBoxLayout(m_contentWidget);
    contentLayout->setContentsMargins(10, 0, 10, 0);
    contentLayout->addWidget(new PhoneOpenWithDialogListSparerItem(tr("Recommended Applications"), this));
    contentLayout->addLayout(m_recommendedLayout);
    contentLayout->addWidget(new PhoneOpenWithDialogListSparerItem(tr("Other Applications"), this));
    contentLayout->addLayout(m_otherLayout);
    contentLayout->addStretch();
    m_scrollArea->setWidget(m_contentWidget);

    auto* bottomLayout = new QVBoxLayout;
    bottomLayout->setContentsMargins(10, 0, 10, 0);
    bottomLayout->setSpacing(0);
    bottomLayout->addWidget(new Zarn::Widget::YvHorizontalLine(this));
    bottomLayout->addSpacing(5);
    bottomLayout->addWidget(initButtonRow());

    auto* mainLayout = new QVBoxLayout(this);
    // The title bar floats over the dialog and lets what lies under it show through: the lists start below it.
    mainLayout->setContentsMargins(0, qMax(kTitleRoom, titlebarHeight()), 0, 10);
    mainLayout->addWidget(m_scrollArea);
    mainLayout->addLayout(bottomLayout);
}

QWidget* PhoneOpenWithDialog::initButtonRow()
{
    auto* buttonRow = new QWidget(this);
    m_addOtherButton = new Zarn::Widget::YvCommandLinkButton(tr("Add other programs"), buttonRow);
    m_setDefaultBox = new QCheckBox(tr("Set as default"), buttonRow);
    m_setDefaultBox->setChecked(true);
    m_cancelButton = new QPushButton(tr("Cancel"), buttonRow);
    m_confirmButton = new QPushButton(tr("Confirm"), buttonRow);
    for (QPushButton* button : {m_cancelButton, m_confirmButton}) {
        button->setFixedHeight(kButtonHeight);
    }

    auto* layout = new QHBoxLayout(buttonRow);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(m_addOtherButton);
    layout->addStretch();
    layout->addWidget(m_setDefaultBox);
    layout->addSpacing(20);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_confirmButton);
    return buttonRow;
}

void PhoneOpenWithDialog::initConnect()
{
    connect(m_cancelButton, &QPushButton::clicked, this, &PhoneOpenWithDialog::close);
    connect(m_confirmButton, &QPushButton::clicked, this, &PhoneOpenWithDialog::openFileByApp);
    connect(m_addOtherButton, &QAbstractButton::clicked, this, &PhoneOpenWithDialog::useOtherApplication);
}

void PhoneOpenWithDialog::initData()
{
    if (m_path.isEmpty()) {
        return;
    }
    const QString typeName = PhoneMimesAppsManager::getIconName(m_path);
    m_mimeType = QMimeDatabase().mimeTypeForName(typeName.isEmpty() ? kUnmatchedType : typeName);
    qWarning() << "m_mimeTypem_mimeType" << m_mimeType.name();
}

void PhoneOpenWithDialog::listApplications()
{
    if (m_rows == Rows::Closed) {
        return;
    }
    m_rows = Rows::Making;
    if (!m_path.isEmpty()) {
        const QString defaultApp = PhoneMimesAppsManager::getDefaultAppByMimeType(m_mimeType);
        const QStringList recommended = PhoneMimesAppsManager::getRecommendedAppsByQio(m_mimeType);
        for (const QString& path : recommended) {
            const DesktopFile entry = PhoneMimesAppsManager::DesktopObjs.value(path, DesktopFile());
            m_listedRows.push_back({entry.getIcon(), entry.getDisplayName(), path, false,
                                    !defaultApp.isEmpty() && path.endsWith(defaultApp)});
        }
        listOtherApplications(recommended, defaultApp);
    }
    m_rowsTimer.start();
}

// Every other visible entry that declares a type, once per command and name, and custom-open entries only for
// their own type.
void PhoneOpenWithDialog::listOtherApplications(const QStringList& recommended, const QString& defaultApp)
{
    const QSet<QString> recommendedPaths(recommended.cbegin(), recommended.cend());
    QSet<QPair<QString, QString>> added;
    const auto& entries = PhoneMimesAppsManager::DesktopObjs;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString& path = it.key();
        const DesktopFile& entry = it.value();
        if (recommendedPaths.contains(path) || entry.getNoShow() || entry.getMimeType().isEmpty()) {
            continue;
        }
        const QString marker = entry.getCustomOpenType();
        if (!marker.isEmpty() && marker != m_mimeType.name()) {
            continue;
        }
        const QPair<QString, QString> commandAndName(entry.getExec(), entry.getLocalName());
        if (added.contains(commandAndName)) {
            continue;
        }
        added.insert(commandAndName);
        m_listedRows.push_back(
            {entry.getIcon(), entry.getDisplayName(), path, true, !defaultApp.isEmpty() && path.endsWith(defaultApp)});
    }
}

void PhoneOpenWithDialog::addListedRows(qint64 budgetMs)
{
    if (m_rows != Rows::Making) {
        return;
    }
    // Each row shown would lay out every row made before it: the rows are laid out once per turn instead.
    QLayout* contentLayout = m_contentWidget->layout();
    contentLayout->setEnabled(false);
    QElapsedTimer turn;
    turn.start();
    for (; m_madeRows < m_listedRows.size() && turn.elapsed() < budgetMs; ++m_madeRows) {
        const ListedRow& listed = m_listedRows.at(m_madeRows);
        auto* row = createItem(applicationIcon(listed.iconName), listed.text, listed.app);
        (listed.other ? m_otherLayout : m_recommendedLayout)->addWidget(row);
        if (listed.ticked && !m_tickedByUser) {
            checkItem(row);
        }
    }
    contentLayout->setEnabled(true);
    contentLayout->invalidate();
    showRowsInView();
    if (m_madeRows < m_listedRows.size()) {
        m_rowsTimer.start();
        return;
    }
    m_rows = Rows::Made;
    m_listedRows.clear();
    emit listsFilled();
}

// Hidden until it comes near the view (showRowsInView), keeping its place in the list meanwhile.
PhoneOpenWithDialogListItem* PhoneOpenWithDialog::createItem(const QIcon& icon, const QString& text, const QString& app)
{
    auto* row = new PhoneOpenWithDialogListItem(icon, text, this);
    row->setProperty("app", app);
    row->setFixedSize(kItemWidth, kItemHeight);
    QSizePolicy policy = row->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    row->setSizePolicy(policy);
    row->hide();
    row->installEventFilter(this);
    return row;
}

// Only the rows in view and a view's height above and below it are shown: closing the dialog or scrolling then
// touches a few dozen widgets, not thousands.
void PhoneOpenWithDialog::showRowsInView()
{
    if (m_rows == Rows::Closed) {
        return;
    }
    m_contentWidget->layout()->activate();
    const QRect view(-m_contentWidget->pos(), m_scrollArea->viewport()->size());
    const QRect near = view.adjusted(0, -view.height(), 0, view.height());
    for (PhoneOpenWithDialogListItem* row : rowsOf(m_recommendedLayout) + rowsOf(m_otherLayout)) {
        row->setVisible(near.intersects(row->geometry()));
    }
}

void PhoneOpenWithDialog::checkItem(PhoneOpenWithDialogListItem* item)
{
    if (m_checkedItem) {
        m_checkedItem->setChecked(false);
    }
    item->setChecked(true);
    m_checkedItem = item;
}

void PhoneOpenWithDialog::userTicks(PhoneOpenWithDialogListItem* item)
{
    m_tickedByUser = true;
    checkItem(item);
}

bool PhoneOpenWithDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_scrollArea || watched == m_contentWidget)) {
        showRowsInView();
    }
    if (event->type() == QEvent::MouseMove &&
        static_cast<QMouseEvent*>(event)->source() != Qt::MouseEventNotSynthesized) {
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (auto* row = qobject_cast<PhoneOpenWithDialogListItem*>(watched)) {
            userTicks(row);
        }
        return true;
    }
    return BaseDialog::eventFilter(watched, event);
}

void PhoneOpenWithDialog::openFileByApp()
{
    if (!m_checkedItem) {
        qWarning() << "PhoneOpenWithDialog::openFileByApp m_checkedItem is not";
        return;
    }
    const QString app = appOf(m_checkedItem);
    if (m_setDefaultBox->isChecked() && m_mimeType.name() != QLatin1String("inode/directory")) {
        PhoneMimesAppsManager::setDefautlAppForTypeByGio(m_mimeType.name(), app);
    }
    close();
    emit sig_startOpen(m_path, app);
}

// Not before the index is read: a row added earlier could be listed twice.
void PhoneOpenWithDialog::useOtherApplication()
{
    if (!m_mimeType.isValid() || m_rows == Rows::WaitingForIndex) {
        return;
    }
    m_fileChooser(this, [this](const QString& chosen) { useChosenApplication(chosen); });
}

void PhoneOpenWithDialog::useChosenApplication(const QString& chosen)
{
    if (chosen.isEmpty() || CustomOpenEntry::hasControlCharacter(chosen)) {
        return;
    }
    const QString entryPath = CustomOpenEntry::pathFor(m_mimeType.name());
    const QFileInfo chosenInfo(chosen);
    if (chosen.endsWith(QLatin1String(".desktop"))) {
        if (isListed(chosen) || !CustomOpenEntry::linkToDesktopEntry(entryPath, chosen)) {
            return;
        }
    } else if (!chosenInfo.isFile() || !chosenInfo.isExecutable() ||
               !CustomOpenEntry::writeForProgram(entryPath, chosen, m_mimeType.name())) {
        return;
    }
    // Later dialogs list the entry too, once the index has it.
    PhoneMimesAppsManager::instance()->rebuild();
    // The new row comes last, after every listed one.
    addListedRows(std::numeric_limits<qint64>::max());
    removeRowsOf(entryPath);
    addCustomOpenRow(entryPath, chosenInfo.fileName());
}

bool PhoneOpenWithDialog::isListed(const QString& app) const
{
    const QList<PhoneOpenWithDialogListItem*> rows = rowsOf(m_recommendedLayout) + rowsOf(m_otherLayout);
    return std::any_of(rows.cbegin(), rows.cend(), [&app](const QWidget* row) { return appOf(row) == app; });
}

// The entry's old rows go, in both lists: its file was replaced.
void PhoneOpenWithDialog::removeRowsOf(const QString& app)
{
    for (Zarn::Widget::YvFlowLayout* layout : {m_recommendedLayout, m_otherLayout}) {
        for (PhoneOpenWithDialogListItem* row : rowsOf(layout)) {
            if (appOf(row) != app) {
                continue;
            }
            if (row == m_checkedItem) {
                m_checkedItem = nullptr;
            }
            layout->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
    }
}

void PhoneOpenWithDialog::addCustomOpenRow(const QString& entryPath, const QString& text)
{
    auto* row = createItem(applicationIcon(kFallbackIcon), text, entryPath);
    m_otherLayout->addWidget(row);
    showRowsInView();
    userTicks(row);
}
