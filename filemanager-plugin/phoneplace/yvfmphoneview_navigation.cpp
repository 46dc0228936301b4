// YvfmPhoneView: opening URLs, categories and albums, folder listings and thumbnail requests.
#include "yvfmphoneview.h"

#include "album/mobilealbumview.h"
#include "backgroundqueue.h"
#include "clientlog.h"
#include "common/phonecache.h"
#include "dbuscontroler.h"
#include "ownedwindows.h"
#include "phoneview.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/gui/yvthumbnailprovider.h"

#include <QCryptographicHash>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QStackedWidget>

#include <algorithm>
#include <vector>

namespace {

// A category shows tiles; an album (and "Music") lists a phone folder.
struct Place
{
    // An untranslated source text: findPlace() puts it through tr() at each lookup, so
    // QT_TRANSLATE_NOOP in the table marks it for translation without translating it there.
    const char* name;
    const char* phonePath; // null for a category
    // Each tile repeats the name of another row of the table. A tile that is opened comes back to
    // slot_go_widget() by name, so a tile without its own row would lead to an empty page.
    std::vector<const char*> tiles;
    // Copied to m_thumbnailMode when the page opens. It decides whether local targets are
    // thumbnail names or the phone's own paths, and whether scrolling asks for thumbnails.
    bool thumbnails;
};

// Names are display texts, compared after translation in this order.
const std::vector<Place>& places()
{
    static const std::vector<Place> table = {
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Photos"),
         nullptr,
         {QT_TRANSLATE_NOOP("YvfmPhoneView", "All photos"), QT_TRANSLATE_NOOP("YvfmPhoneView", "Camera"),
          QT_TRANSLATE_NOOP("YvfmPhoneView", "Screenshots"), QT_TRANSLATE_NOOP("YvfmPhoneView", "WeChat"),
          QT_TRANSLATE_NOOP("YvfmPhoneView", "QQ")},
         true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Videos"),
         nullptr,
         {QT_TRANSLATE_NOOP("YvfmPhoneView", "All videos"), QT_TRANSLATE_NOOP("YvfmPhoneView", "Camera shots"),
          QT_TRANSLATE_NOOP("YvfmPhoneView", "Weixin")},
         true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Docs"),
         nullptr,
         {QT_TRANSLATE_NOOP("YvfmPhoneView", "All docs"), QT_TRANSLATE_NOOP("YvfmPhoneView", "WeChat docs"),
          QT_TRANSLATE_NOOP("YvfmPhoneView", "WeCom docs"), QT_TRANSLATE_NOOP("YvfmPhoneView", "QQ docs"),
          QT_TRANSLATE_NOOP("YvfmPhoneView", "BaiduYun docs")},
         false},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Music"), "/PhoneAudio", {}, false},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "All photos"), "/PhoneImage/allImage", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Camera"), "/PhoneImage/camera", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Screenshots"), "/PhoneImage/screenshots", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "WeChat"), "/PhoneImage/weixin", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "QQ"), "/PhoneImage/qq", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "All videos"), "/PhoneVideo/allVideo", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Camera shots"), "/PhoneVideo/cameraVideo", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "Weixin"), "/PhoneVideo/weixinVideo", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "All docs"), "/PhoneDocument/alldoc", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "WeChat docs"), "/PhoneDocument/wechatdoc", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "WeCom docs"), "/PhoneDocument/qiyewechatdoc", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "QQ docs"), "/PhoneDocument/qqdoc", {}, true},
        {QT_TRANSLATE_NOOP("YvfmPhoneView", "BaiduYun docs"), "/PhoneDocument/baiduyundoc", {}, true},
    };
    return table;
}

const Place* findPlace(const QString& name)
{
    const std::vector<Place>& table = places();
    // The first match wins, so two rows must not share one translation: the later one could not be
    // reached.
    const auto match = std::find_if(table.begin(), table.end(),
                                    [&](const Place& place) { return YvfmPhoneView::tr(place.name) == name; });
    // Points into the static table and so stays valid after the call. Null tells slot_go_widget()
    // to open the page without tiles and without asking for a listing.
    return match == table.end() ? nullptr : &*match;
}

// Outside text goes to the log only this long.
constexpr int kLoggedEntryLength = 256;

bool holdsControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The file name of a phone file's thumbnail: the hash of its URL as the toolkit's thumbnails name theirs.
QString thumbnailFileName(const QString& phonePath)
{
    const QString uri = Zarn::Gui::YvThumbnailProvider::thumbnailUri(QFileInfo(phonePath));
    // An MD5 digest in hex has 32 characters, so the name is 36 long with ".png" and holds no "/",
    // whatever the phone path contains. The same path gives the same name again.
    return QString::fromLatin1(QCryptographicHash::hash(uri.toLocal8Bit(), QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

// Nothing for an entry without a name of its own or whose local copy would lie outside the page's folder.
std::optional<ItemInfo> listedItem(const QString& entry, const QString& folder, bool thumbnails)
{
    // The part after the last "/": "/PhoneImage/camera/a.jpg" gives "a.jpg". An entry that ends in
    // "/" gives an empty name and is dropped below.
    const QString name = entry.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || holdsControlCharacter(entry)) {
        return std::nullopt;
    }
    // With thumbnails the target is a flat hashed name in the folder. Without them the phone path
    // is kept below it: folder ".../Music/" and entry "/PhoneAudio/a.mp3" give
    // ".../Music//PhoneAudio/a.mp3".
    const QString target = folder + (thumbnails ? thumbnailFileName(entry) : entry);
    // The name test above looks at the last part alone; a ".." in the middle of an entry gets past
    // it and is left to this check of the whole target.
    if (!PhoneCache::liesBelow(target, folder)) {
        return std::nullopt;
    }
    return ItemInfo{name, QString(), target, entry};
}

// The items of a listing page whose local targets lie in folder (with a final "/").
QList<ItemInfo> listedItems(const QStringList& entries, const QString& folder, bool thumbnails)
{
    // Uses nothing but its arguments, because it runs off the GUI thread while the view may
    // already be opening another page. The order of the entries is kept, and a dropped one does
    // not hold back the rest.
    QList<ItemInfo> items;
    for (const QString& entry : entries) {
        if (const std::optional<ItemInfo> item = listedItem(entry, folder, thumbnails)) {
            items.append(*item);
        } else {
            qInfo().noquote() << "YvfmPhoneView: dropped the phone entry" << entry.left(kLoggedEntryLength);
        }
    }
    return items;
}

} // namespace

void YvfmPhoneView::handleRootUrl(const YvUrl& url)
{
    if (!m_isConnected) {
        if (!neededReloadPluginMenu) {
            m_rootUrl = YvUrl(QStringLiteral("plugin://phone/"));
            requestCdTo(m_rootUrl);
        }
        return;
    }
    // Decoded, because the last part is compared with translated display names: "All%20photos" has
    // to arrive as "All photos".
    const QString path = url.path(QUrl::FullyDecoded);
    if (path == QLatin1String("/")) {
        showCategoryPage();
        return;
    }
    if (!path.contains(QLatin1Char('/'))) {
        return;
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    qWarning() << "listvalue size" << parts.size();
    // "/Photos/Camera" splits into "", "Photos" and "Camera", and "Camera" is opened directly,
    // without a visit to "Photos". A path that ends in "/" gives an empty last part, which
    // slot_go_widget() ignores.
    slot_go_widget(parts.constLast());
}

void YvfmPhoneView::showCategoryPage()
{
    // Comes before takeContext(), so that the request still carries the id of the page being left.
    dropPageWork("before go to root widget,delete all thumbnail task");
    auto* page = new PhoneView;
    page->setPhoneInfo(m_phoneName);
    askSameAccount(page);
    // Back to "/" so that the next slot_go_widget() appends its name to the root and not to the
    // album just left.
    m_rootUrl = YvUrl(QStringLiteral("plugin://phone/"));
    connect(page, &PhoneView::sig_goWidget, this, &YvfmPhoneView::slot_go_widget);
    connect(page, &PhoneView::sig_disconnect, this, &YvfmPhoneView::slot_handlePhoneViewDisconnect);
    // Pages left behind are freed; page 1 stays.
    releasePage(m_rootPage);
    releasePage(m_albumView);
    // Set after the old page was released; the other way round, releasePage() would free the new
    // page.
    m_rootPage = page;
    m_stackedWidget->addWidget(page);
    m_stackedWidget->setCurrentWidget(page);
    takeContext(page);
}

// The answer reaches the page when it comes; the page goes without it when it is released first.
void YvfmPhoneView::askSameAccount(PhoneView* page)
{
    auto* watcher = new QDBusPendingCallWatcher(m_dbusInterface->checkMyPhoneAuth(), page);
    // The page is both the watcher's parent and the context of the connection, so the lambda
    // cannot run once the page is deleted.
    connect(watcher, &QDBusPendingCallWatcher::finished, page, [page, watcher] {
        page->setSameTesselIdFlag(VerudaDovuzuzDBUSInterface::sameAccount(*watcher));
        watcher->deleteLater();
    });
}

void YvfmPhoneView::slot_go_widget(const QString& name)
{
    if (name.isEmpty()) {
        return;
    }
    // The default for a name without a row; a row found below replaces it.
    m_thumbnailMode = true;
    releasePage(m_albumView);
    dropPageWork("before go to widget,delete all thumbnail task");

    auto* album = new MobileAlbumView;
    connect(album, &MobileAlbumView::sig_goWidget, this, &YvfmPhoneView::slot_go_widget);
    connect(album, &MobileAlbumView::sigVerticalScrollBarValChanged, this, &YvfmPhoneView::slotThumbnailRequest,
            Qt::DirectConnection);
    m_albumView = album;
    m_firstListing = true;
    // Must come before listCatalogs() below, which passes m_widgetID: pages answered under the
    // previous id would be turned away by isCurrentListing().
    takeContext(album);

    QList<ItemInfo> tiles;
    if (const Place* place = findPlace(name)) {
        m_thumbnailMode = place->thumbnails;
        if (place->phonePath) {
            // Owned by the controller and not by the page, so leaving the album does not cut the
            // answer off; a late listing is refused by its id instead.
            auto* watcher = new QDBusPendingCallWatcher(
                m_dbusInterface->listCatalogs(QLatin1String(place->phonePath), m_widgetID), m_dbusControler);
            connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler, &DBUSControler::listCatalogFinish);
        }
        for (const char* tile : place->tiles) {
            tiles.append({tr(tile), QStringLiteral("userdir"), QStringLiteral("folder"), QString()});
        }
    }
    album->initModel(tiles);
    m_stackedWidget->addWidget(album);
    m_stackedWidget->setCurrentWidget(album);

    QString path = m_rootUrl.path(QUrl::FullyDecoded);
    // From "/", "Photos" gives "/Photos", and "Camera" then gives "/Photos/Camera". A URL that
    // already ends in the name, as when handleRootUrl() opens it, stays as it is.
    if (path.section(QLatin1Char('/'), -1) != name) {
        path += path.endsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
        m_rootUrl.setPath(path, QUrl::DecodedMode, true);
    }

    const QString folder = PhoneCache::root() + m_rootUrl.path(QUrl::FullyDecoded);
    // A failure is logged and the page opens all the same, with targets in a folder that may not
    // exist.
    if (!PhoneCache::makePrivateFolder(folder)) {
        qCWarning(clientLog) << "mkdir phone cache path is failed!";
    }
    // listedItem() joins folder and file name without a separator, so the final "/" is needed.
    m_albumCachePath = folder + QLatin1Char('/');
    album->SetCurrentCachePath(m_albumCachePath);
    requestCdTo(m_rootUrl);
}

// The entries' names and local targets are worked out off the GUI thread; each page lands after those before it.
void YvfmPhoneView::slot_handleCallbackValue(const QStringList& valueList, qulonglong context)
{
    if (!isCurrentListing(context)) {
        return;
    }
    // Folder and mode are captured by value: both members change as soon as another page is
    // opened, while this work may still be waiting.
    m_listingQueue->run([valueList, folder = m_albumCachePath, thumbnails = m_thumbnailMode](
                            const std::atomic<bool>&) { return listedItems(valueList, folder, thumbnails); },
                        [this, context](const QList<ItemInfo>& items) { showListedItems(items, context); });
}

bool YvfmPhoneView::isCurrentListing(qulonglong context) const
{
    // The id alone is not enough: the page must still exist, as showListedItems() uses the
    // pointer, and must be the one on display.
    return context == m_widgetID && m_albumView && m_stackedWidget->currentWidget() == m_albumView;
}

void YvfmPhoneView::showListedItems(const QList<ItemInfo>& items, qulonglong context)
{
    // Asked a second time because the user may have left the album while the items were worked
    // out.
    if (!isCurrentListing(context)) {
        return;
    }
    m_albumView->initModel(items);
    // An empty page does not use up the first listing. The first one with items starts the
    // thumbnail requests, which otherwise wait for the user to scroll.
    if (m_thumbnailMode && m_firstListing && !items.isEmpty()) {
        m_firstListing = false;
        m_albumView->slotVerticalScrollBarValChanged();
    }
}

// Later: the page may be the one whose signal is handled. Its menus and dialogs close at once, so that nothing
// chosen in them reaches a page that is gone.
void YvfmPhoneView::releasePage(QWidget* page)
{
    if (page) {
        OwnedWindows::closeAll(page);
        page->deleteLater();
    }
}

void YvfmPhoneView::dropPageWork(const char* logLine)
{
    qInfo() << logLine;
    m_dbusInterface->listCatalogs(QStringLiteral("/"), m_widgetID);
    // The requests behind these paths are dropped, so the next page must be free to ask for them
    // again. With the interval stopped as well, its first round goes out at once.
    m_askedThumbnails.clear();
    m_thumbnailInterval.stop();
    m_thumbnailRoundPending = false;
}

// Runs at once, then at most once per interval while the album scrolls, the last time after the scrolling ended.
void YvfmPhoneView::slotThumbnailRequest()
{
    if (!m_thumbnailMode) {
        return;
    }
    if (m_thumbnailInterval.isActive()) {
        // However many scroll signals come within the interval, they leave one further round,
        // which reads the items visible at that time.
        m_thumbnailRoundPending = true;
        return;
    }
    askVisibleThumbnails();
    m_thumbnailInterval.start();
}

void YvfmPhoneView::slotThumbnailIntervalEnded()
{
    if (m_thumbnailRoundPending) {
        m_thumbnailRoundPending = false;
        // Goes through the slot and not straight to askVisibleThumbnails(), so that the interval
        // starts again after this round too.
        slotThumbnailRequest();
    }
}

void YvfmPhoneView::askVisibleThumbnails()
{
    // The interval may end after the album page was deleted.
    if (!m_albumView) {
        return;
    }
    const QList<ItemInfo> visible = m_albumView->visibleIndexes();
    for (const ItemInfo& item : visible) {
        // Tiles have no phone file.
        if (item.path.isEmpty() || m_askedThumbnails.contains(item.path)) {
            continue;
        }
        // Marked when asked, not when answered, so that scrolling back and forth does not repeat a
        // request still under way.
        m_askedThumbnails.insert(item.path);
        m_dbusInterface->thumbnail(item.path, item.iconName, m_widgetID);
    }
}
