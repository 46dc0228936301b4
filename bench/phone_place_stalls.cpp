// The GUI thread's longest stall (the latest tick of a 10 ms timer) in the heavy moments of the phone place: a listing
// of many files, the open-with dialog (made, and closed after 3 s and 6 s by Cancel and by Escape) and an album page
// over many desktop entries, a dropped folder of many files, a daemon or network daemon that never answers, and history
// rows of crafted pictures whose decoding would take far more memory or time than the bound. Each scenario runs three
// times, each time in a process of its own; the median is printed, with "goal missed" past 100 ms.
// Run under tests/support/isolate.sh:
//   tests/support/isolate.sh build/bench/phone_place_stalls [scenario...]
#include "album/mobilealbumlistview.h"
#include "album/mobilealbummodel.h"
#include "album/mobilealbumview.h"
#include "childruns.h"
#include "clientsettings.h"
#include "common/phonelistview.h"
#include "connectedview.h"
#include "craftedpictures.h"
#include "fakedaemon.h"
#include "fakenetworkdaemon.h"
#include "fixturefiles.h"
#include "guistallmeter.h"
#include "history/bubblepicture.h"
#include "history/qnchatmessage.h"
#include "openwith/phonemimesappsmanager.h"
#include "openwith/phoneopenwithdialog.h"
#include "openwith/phoneopenwithdialoglistitem.h"
#include "phoneplace/logindialog.h"
#include "phoneplace/phoneview.h"
#include "phoneplace/unconnectphonewidget.h"
#include "phoneplace/yvfmphoneview.h"
#include "processmemory.h"
#include "qelu_file_manager/hosthooks.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kGoalMs = 100;

struct Figure
{
    qint64 stallMs = -1; // -1: the scenario did not reach its end
    QString note;        // what was reached, to tell a quick failure from a quick success
};

quint64 idOf(const QObject* object)
{
    return quint64(reinterpret_cast<quintptr>(object));
}

// Measures from now until done() or timeoutMs; the stall figure is -1 on the time-out.
Figure measure(const std::function<void()>& start, const std::function<bool()>& done, int timeoutMs)
{
    GuiStallMeter meter;
    meter.start();
    start();
    const bool reached = meter.measureUntil(done, timeoutMs);
    meter.stop();
    Figure figure;
    figure.stallMs = reached ? meter.longestStallMs() : -1;
    return figure;
}

Figure albumListing(int files)
{
    FakeDaemon daemon;
    if (!daemon.start()) {
        return {};
    }
    ConnectedView shown;
    if (!shown.connect(daemon)) {
        return {};
    }
    shown.view.setRootUrl(YvUrl(QStringLiteral("plugin://phone/Photos/All photos")));
    auto* album = qobject_cast<MobileAlbumView*>(shown.stack->currentWidget());
    if (!album) {
        return {};
    }
    QStringList entries;
    for (int i = 0; i < files; ++i) {
        entries.append(QStringLiteral("/DCIM/Camera/IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
    }
    const QAbstractItemModel* model = album->view()->model();
    // The bench's own call to the fake carries the whole listing: it goes from a thread of its own, so that only
    // the view's work is measured.
    std::thread sender;
    Figure figure = measure(
        [&] {
            sender = std::thread([&entries, context = idOf(album)] {
                QDBusConnection connection =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bench-listing"));
                QDBusMessage call = QDBusMessage::createMethodCall(
                    QStringLiteral("com.vorlen.daemon"), QStringLiteral("/fake"),
                    QStringLiteral("com.vorlen.fake.Control"), QStringLiteral("emitListCatalog"));
                call << entries << QVariant::fromValue(qulonglong(context));
                connection.call(call, QDBus::Block, 60000);
            });
        },
        [&] { return model->rowCount() == files; }, 120000);
    sender.join();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-listing"));
    // The grid lays the rows out when it next paints.
    QTest::qWait(500);
    figure.note = QStringLiteral("%1 rows").arg(model->rowCount());
    return figure;
}

// Desktop entries of which every hundredth opens JPEG pictures; the others declare types of their own.
bool writeApplications(const QString& folder, int entries)
{
    for (int i = 0; i < entries; ++i) {
        QFile file(QStringLiteral("%1/bench-app-%2.desktop").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        QTextStream out(&file);
        out << "[Desktop Entry]\nType=Application\nName=Bench App " << i << "\nName[zh_CN]=Bench App " << i
            << " zh\nComment=Opens generated files\nExec=bench-app-" << i << " %U\nIcon=bench-app-" << i % 50
            << "\nMimeType=";
        for (int type = 0; type < 1 + i % 4; ++type) {
            out << "application/x-bench-" << (i * 7 + type * 13) % 400 << ';';
        }
        if (i % 100 == 0) {
            out << "image/jpeg;";
        }
        out << '\n';
    }
    return true;
}

bool useApplications(const QTemporaryDir& root, int entries)
{
    const QString folder = root.filePath(QStringLiteral("applications"));
    if (!QDir().mkpath(folder) || !writeApplications(folder, entries)) {
        return false;
    }
    ClientSettings::load(writeClientSettings(
        QStringLiteral("[openwith]\napplicationsFolders=%1\nmimeInfoCacheFile=%2\nmimeTypeGroupListFile=%3\n")
            .arg(folder, root.filePath(QStringLiteral("mimeinfo.cache")), root.filePath(QStringLiteral("groups")))));
    return true;
}

// An album page of one JPEG file, shown.
struct AlbumPage
{
    MobileAlbumView page;
    explicit AlbumPage()
    {
        page.SetCurrentCachePath(QDir::homePath() + QStringLiteral("/.cache/devuzadodedoduduve/DCIM/"));
        page.initModel({ItemInfo{QStringLiteral("a.jpg"), QString(), QString(), QStringLiteral("/DCIM/a.jpg")}});
        page.resize(800, 600);
        page.show();
    }
    QPoint itemCentre() const
    {
        const QListView* list = page.view();
        return list->visualRect(list->model()->index(0, 0)).center();
    }
};

QMenu* openWithMenuOf(const MobileAlbumView& page)
{
    for (QMenu* menu : page.findChildren<QMenu*>()) {
        if (menu->title() == QLatin1String("Open with")) {
            return menu;
        }
    }
    return nullptr;
}

int applicationsIn(const QMenu* menu)
{
    return menu ? menu->actions().size() - 1 : -1;
}

// Generated desktop entries named by the settings, the daemon, and whether the process's index is installed.
struct ApplicationsSetting
{
    QTemporaryDir root;
    FakeDaemon daemon;
    bool installed = false;

    bool start(int entries)
    {
        if (!root.isValid() || !useApplications(root, entries) || !daemon.start()) {
            return false;
        }
        QObject::connect(PhoneMimesAppsManager::instance(), &PhoneMimesAppsManager::indexInstalled,
                         [this] { installed = true; });
        return true;
    }
};

// The first album page of the process, then its item's context menu with the "Open with" submenu.
Figure albumPage(int entries)
{
    ApplicationsSetting setting;
    if (!setting.start(entries)) {
        return {};
    }
    std::unique_ptr<AlbumPage> shown;
    Figure made = measure([&] { shown = std::make_unique<AlbumPage>(); }, [&] { return setting.installed; }, 60000);
    if (made.stallMs < 0) {
        return made;
    }
    const int expected = entries / 100;
    Figure menu = measure([&] { shown->page.contextMenu(shown->itemCentre()); },
                          [&] { return applicationsIn(openWithMenuOf(shown->page)) == expected; }, 60000);
    Figure figure;
    figure.stallMs = menu.stallMs < 0 ? -1 : std::max(made.stallMs, menu.stallMs);
    figure.note = QStringLiteral("page %1 ms, menu %2 ms, %3 applications")
                      .arg(made.stallMs)
                      .arg(menu.stallMs)
                      .arg(applicationsIn(openWithMenuOf(shown->page)));
    return figure;
}

int rowsOf(const PhoneOpenWithDialog* dialog)
{
    return dialog ? dialog->findChildren<PhoneOpenWithDialogListItem*>().size() : 0;
}

// An album page over generated desktop entries whose index is built, and its "Select default program" entry.
struct SelectProgram
{
    ApplicationsSetting setting;
    std::unique_ptr<AlbumPage> shown;
    QAction* action = nullptr;

    bool start(int entries)
    {
        if (!setting.start(entries)) {
            return false;
        }
        shown = std::make_unique<AlbumPage>();
        if (!QTest::qWaitFor([&] { return setting.installed; }, 60000)) {
            return false;
        }
        shown->page.contextMenu(shown->itemCentre());
        const QMenu* openWith = openWithMenuOf(shown->page);
        action = openWith ? openWith->actions().constLast() : nullptr;
        return action;
    }
    PhoneOpenWithDialog* dialog() const { return shown->page.findChild<PhoneOpenWithDialog*>(); }
};

Figure openWithDialog(int entries)
{
    SelectProgram select;
    if (!select.start(entries)) {
        return {};
    }
    // Every entry declares a type, so each is a row of one of the two lists.
    Figure figure =
        measure([&] { select.action->trigger(); }, [&] { return rowsOf(select.dialog()) == entries; }, 120000);
    figure.note = QStringLiteral("%1 rows").arg(rowsOf(select.dialog()));
    if (PhoneOpenWithDialog* shownDialog = select.dialog()) {
        shownDialog->close();
    }
    return figure;
}

int rowsAlive()
{
    const QWidgetList widgets = QApplication::allWidgets();
    return int(std::count_if(widgets.cbegin(), widgets.cend(), [](const QWidget* widget) {
        return qobject_cast<const PhoneOpenWithDialogListItem*>(widget) != nullptr;
    }));
}

// Scrolls the dialog's lists a page at a time, as a user looking through them, until untilMs of clock.
void lookThrough(const PhoneOpenWithDialog& dialog, const QElapsedTimer& clock, qint64 untilMs)
{
    QScrollBar* bar = dialog.findChild<QScrollArea*>()->verticalScrollBar();
    while (clock.elapsed() < untilMs) {
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        QTest::qWait(int(qBound<qint64>(1, untilMs - clock.elapsed(), 100)));
    }
}

QPushButton* buttonOf(const PhoneOpenWithDialog& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

enum class CloseBy
{
    Cancel,
    Escape
};

// An open-with dialog up for upMs with every row made and looked through, then closed by "Cancel" or Escape: the
// stall until the dialog and every row are gone. The independent check, a 10 ms timer from the close to 300 ms
// after, counts too.
Figure openWithClose(int entries, qint64 upMs, CloseBy by)
{
    SelectProgram select;
    if (!select.start(entries)) {
        return {};
    }
    QElapsedTimer up;
    up.start();
    select.action->trigger();
    const QPointer<PhoneOpenWithDialog> dialog = select.dialog();
    if (!dialog || !QTest::qWaitFor([&] { return rowsOf(dialog) == entries; }, 120000)) {
        return {};
    }
    // On a loaded machine the rows may take longer than upMs: the dialog then closes once they are made.
    lookThrough(*dialog, up, upMs);
    const qint64 upForMs = up.elapsed();
    QPushButton* cancel = buttonOf(*dialog, QStringLiteral("Cancel"));
    if (!cancel) {
        return {};
    }
    QWidget* focused = dialog->focusWidget() ? dialog->focusWidget() : dialog.data();
    constexpr qint64 kCheckMs = 300;
    GuiStallMeter check;
    QElapsedTimer sinceClose;
    // The loop of a bench runs no deferred deletion of its own: it runs one on each later round, as an event loop
    // does after the round that closed the dialog.
    int rounds = 0;
    Figure figure = measure(
        [&] {
            sinceClose.start();
            check.start();
            if (by == CloseBy::Escape) {
                QTest::keyClick(focused, Qt::Key_Escape);
            } else {
                cancel->click();
            }
        },
        [&] {
            if (rounds++ > 0) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            if (sinceClose.elapsed() >= kCheckMs && check.isActive()) {
                check.stop();
            }
            return !dialog && rowsAlive() == 0 && !check.isActive();
        },
        60000);
    figure.note = QStringLiteral("up %1 ms, %2 rows made, %3 left; check %4 ms")
                      .arg(upForMs)
                      .arg(entries)
                      .arg(rowsAlive())
                      .arg(check.longestStallMs());
    if (figure.stallMs >= 0) {
        figure.stallMs = std::max(figure.stallMs, check.longestStallMs());
    }
    return figure;
}

// Counts the lines of the fake daemon's record that name member, on a thread of its own, until one holds last.
class RecordTail
{
public:
    RecordTail(const QString& path, const QByteArray& member, const QByteArray& last)
        : m_thread([this, path, member, last] {
              QFile record(path);
              while (!m_stop && !record.open(QIODevice::ReadOnly)) {
                  QThread::msleep(5);
              }
              QByteArray pending;
              while (!m_stop && !m_reached) {
                  const QByteArray more = record.readAll();
                  if (more.isEmpty()) {
                      QThread::msleep(5);
                      continue;
                  }
                  pending += more;
                  int end;
                  while ((end = pending.indexOf('\n')) >= 0) {
                      const QByteArray line = pending.left(end);
                      pending.remove(0, end + 1);
                      if (line.contains(member)) {
                          ++m_count;
                          m_reached = m_reached || line.contains(last);
                      }
                  }
              }
          })
    {
    }
    ~RecordTail()
    {
        m_stop = true;
        m_thread.join();
    }
    bool reached() const { return m_reached; }
    int count() const { return m_count; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reached{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

// A folder of files in folders of 100, dropped on an album page.
Figure droppedFolder(int files)
{
    QTemporaryDir root;
    if (!root.isValid()) {
        return {};
    }
    const QString dropped = root.filePath(QStringLiteral("dropped"));
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/part-%2").arg(dropped).arg(i / 100, 3, 10, QLatin1Char('0'));
        if ((i % 100 == 0 && !QDir().mkpath(folder)) ||
            !writeFile(QStringLiteral("%1/file-%2.txt").arg(folder).arg(i), QByteArray("x"))) {
            return {};
        }
    }
    const QString recordPath = root.filePath(QStringLiteral("calls.jsonl"));
    FakeDaemon daemon(recordPath);
    if (!daemon.start()) {
        return {};
    }
    AlbumPage shown;
    QTest::qWait(200);
    RecordTail tail(recordPath, "\"uploadBatchFile\"", "true");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    const QPoint at = shown.page.rect().center();
    Figure figure = measure(
        [&] {
            // A drop reaches the widget that took the drag's entry.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&shown.page, &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&shown.page, &drop);
        },
        [&] { return tail.reached(); }, 120000);
    figure.note = QStringLiteral("%1 batch calls").arg(tail.count());
    return figure;
}

// The phone connects, then the view goes to an album and back to the root, while the daemon never answers
// checkMyPhoneAuth. Each wait lasts past the daemon's time-out.
Figure silentDaemon(bool atRoot)
{
    FakeDaemon daemon;
    if (!daemon.start() || !daemon.setSilent(QStringLiteral("checkMyPhoneAuth"))) {
        return {};
    }
    const int pastTimeoutMs = ClientSettings::instance().authCheckTimeoutMs() + 500;
    YvfmPhoneView view;
    view.widget()->resize(900, 600);
    view.widget()->show();
    QList<FakeDaemon::Call> calls;
    if (!QTest::qWaitFor([&] { return !(calls = daemon.calls()).isEmpty(); }, 5000)) {
        return {};
    }
    const quint64 context = calls.constLast().arguments.value(0).toULongLong();
    auto* stack = view.widget()->findChild<QStackedWidget*>();
    QElapsedTimer clock;
    const auto waited = [&] { return stack->currentIndex() != 2 && clock.elapsed() > pastTimeoutMs; };
    Figure connect = measure(
        [&] {
            clock.start();
            daemon.emitCurrentStatus(4, QStringLiteral("Bench Phone"), QStringLiteral("acc"), context);
        },
        waited, 30000);
    if (!atRoot) {
        auto* page = qobject_cast<PhoneView*>(stack->widget(1));
        connect.note = QStringLiteral("page %1, category rows %2")
                           .arg(stack->currentIndex())
                           .arg(page->view()->model()->rowCount());
        return connect;
    }
    view.setRootUrl(YvUrl(QStringLiteral("plugin://phone/Photos")));
    QTest::qWait(200);
    Figure root = measure(
        [&] {
            clock.start();
            view.setRootUrl(YvUrl(QStringLiteral("plugin://phone/")));
        },
        waited, 30000);
    auto* page = qobject_cast<PhoneView*>(stack->currentWidget());
    root.note = QStringLiteral("category page %1, its rows %2")
                    .arg(page ? QStringLiteral("shown") : QStringLiteral("missing"))
                    .arg(page ? page->view()->model()->rowCount() : -1);
    return root;
}

// "Scan and Connect" of the pairing page while the network daemon never answers.
Figure silentNetworkDaemon()
{
    FakeDaemon daemon;
    FakeNetworkDaemon network;
    if (!daemon.start() || !network.start()) {
        return {};
    }
    network.setConnectionInfo(std::nullopt);
    UnconnectPhoneWidget page;
    const int pastTimeoutsMs = 2 * ClientSettings::instance().networkQueryTimeoutMs() + 500;
    QElapsedTimer clock;
    Figure figure = measure(
        [&] {
            clock.start();
            page.showLoginDialog(QString());
        },
        [&] { return clock.elapsed() > pastTimeoutsMs; }, 30000);
    figure.note = QStringLiteral("%1 questions").arg(network.connectionInfoCalls());
    return figure;
}

// History rows of every crafted picture and of normal ones, laid out at once as the panel lays out rows that arrive,
// until each shows its picture or the icon of its type.
Figure historyPictureRows()
{
    QTemporaryDir folder;
    QStringList paths;
    for (const CraftedPicture& fixture : craftedPictures(ClientSettings::instance().pictureDecodeBytes())) {
        paths.append(folder.filePath(fixture.fileName));
        if (!fixture.write(paths.last())) {
            return {};
        }
    }
    const qint64 standIn = BubblePicture::standIn(BubblePicture::kStandInSize).cacheKey();
    std::vector<std::unique_ptr<QNChatMessage>> rows;
    const MemoryPeak peak;
    Figure figure = measure(
        [&] {
            for (const QString& path : paths) {
                rows.push_back(std::make_unique<QNChatMessage>());
                rows.back()->setFixedWidth(500);
                rows.back()->m_msgType = QNChatMessage::Msg_Picture;
                rows.back()->fontRect(path);
            }
        },
        [&] {
            return std::all_of(rows.cbegin(), rows.cend(),
                               [standIn](const auto& row) { return row->m_thumbPixmap.cacheKey() != standIn; });
        },
        120000);
    figure.note = QStringLiteral("%1 rows, peak grew by %2 MiB").arg(rows.size()).arg(peak.growthKb() / 1024);
    return figure;
}

struct Scenario
{
    const char* name;
    const char* what;
    std::function<Figure()> run;
};

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all{
        {"album-listing", "album listing of 20,000 files in one page", [] { return albumListing(20000); }},
        {"openwith-dialog", "open-with dialog over 5,000 desktop entries", [] { return openWithDialog(5000); }},
        {"openwith-close-3s-cancel", "open-with dialog of 5,000 rows up 3 s, closed by Cancel",
         [] { return openWithClose(5000, 3000, CloseBy::Cancel); }},
        {"openwith-close-3s-escape", "open-with dialog of 5,000 rows up 3 s, closed by Escape",
         [] { return openWithClose(5000, 3000, CloseBy::Escape); }},
        {"openwith-close-6s-cancel", "open-with dialog of 5,000 rows up 6 s, closed by Cancel",
         [] { return openWithClose(5000, 6000, CloseBy::Cancel); }},
        {"openwith-close-6s-escape", "open-with dialog of 5,000 rows up 6 s, closed by Escape",
         [] { return openWithClose(5000, 6000, CloseBy::Escape); }},
        {"album-page", "first album page and its menu over 5,000 desktop entries", [] { return albumPage(5000); }},
        {"folder-drop", "folder of 10,000 files dropped on an album page", [] { return droppedFolder(10000); }},
        {"silent-daemon-connect", "connection while checkMyPhoneAuth is never answered",
         [] { return silentDaemon(false); }},
        {"silent-daemon-root", "return to the root while checkMyPhoneAuth is never answered",
         [] { return silentDaemon(true); }},
        {"silent-network-daemon", "pairing dialog while the network daemon never answers",
         [] { return silentNetworkDaemon(); }},
        {"history-picture-bombs", "history rows of crafted and normal pictures, at once",
         [] { return historyPictureRows(); }},
    };
    return all;
}

// One run in a process of its own: the figure on the last line of its output.
Figure runChild(const QString& program, const char* name)
{
    const QString last = childRunLine(program, QLatin1String(name), 600000);
    Figure figure;
    if (!last.isEmpty()) {
        figure.stallMs = last.section(QLatin1Char(' '), 0, 0).toLongLong();
        figure.note = last.section(QLatin1Char(' '), 1);
    }
    return figure;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    defaultBuildDir(app);
    qelu_file_manager::HostHooks::setCdToHandler({});
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--once")) {
        for (const Scenario& scenario : scenarios()) {
            if (arguments.value(1) == QLatin1String(scenario.name)) {
                const Figure figure = scenario.run();
                std::printf("%lld %s\n", static_cast<long long>(figure.stallMs), qPrintable(figure.note));
                return 0;
            }
        }
        return 2;
    }
    std::printf("%-24s %12s %10s  %s\n", "scenario", "median ms", "runs ms", "what");
    for (const Scenario& scenario : scenarios()) {
        // A name picks the scenarios it starts: "openwith-close" its four.
        const QString name = QLatin1String(scenario.name);
        if (!arguments.isEmpty() && std::none_of(arguments.cbegin(), arguments.cend(),
                                                 [&](const QString& asked) { return name.startsWith(asked); })) {
            continue;
        }
        std::vector<qint64> stalls;
        QStringList runs;
        QString note;
        for (int run = 0; run < 3; ++run) {
            const Figure figure = runChild(app.applicationFilePath(), scenario.name);
            stalls.push_back(figure.stallMs < 0 ? std::numeric_limits<qint64>::max() : figure.stallMs);
            runs.append(figure.stallMs < 0 ? QStringLiteral("-") : QString::number(figure.stallMs));
            note = figure.note;
        }
        const qint64 median = medianOfThree(stalls);
        const bool reached = median != std::numeric_limits<qint64>::max();
        std::printf("%-24s %12s %10s  %s (%s)%s\n", scenario.name,
                    reached ? qPrintable(QString::number(median)) : "not reached", qPrintable(runs.join('/')),
                    scenario.what, qPrintable(note), !reached || median > kGoalMs ? "  goal missed" : "");
        std::fflush(stdout);
    }
    return 0;
}
