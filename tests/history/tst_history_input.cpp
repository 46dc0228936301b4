// The history panel's input pane against the fake daemon and the fake screenshot service: the pane, the keys of the
// input box, its length limit, paste and context menu, drops on the body, single and batch uploads through the
// panel's one proxy, the file dialog, and screenshots that neither block the GUI nor trust any path.
#include "backgroundwork.h"
#include "dbuscontroler.h"
#include "fakedaemon.h"
#include "fakescreenshot.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "nextmodal.h"
#include "releaseddrop.h"

#include "history/candropsplitter.h"
#include "history/customtextedit.h"
#include "history/transmissionrecordwidget.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvtoolbutton.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

using Call = FakeDaemon::Call;

QString home(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

QString cacheFolder()
{
    return home(QStringLiteral(".cache/devuzadodedoduduve/transmissioncache"));
}

// Fresh files under "$HOME/<folder>/", one per name.
QStringList makeFiles(const QString& folder, const QStringList& names)
{
    QDir(home(folder)).removeRecursively();
    QStringList paths;
    for (const QString& name : names) {
        paths.append(home(folder + QLatin1Char('/') + name));
        writeFile(paths.constLast(), "bytes");
    }
    return paths;
}

QList<QUrl> localUrls(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// The calls that reached the fake, as "member(arg, arg, ...)" with a batch id shown as "<uuid>".
QStringList described(const QList<Call>& calls)
{
    QStringList lines;
    for (const Call& call : calls) {
        QStringList arguments;
        for (const QVariant& argument : call.arguments) {
            const QString text = argument.toString();
            const bool uuid = !QUuid(text).isNull() && !text.startsWith(QLatin1Char('{'));
            arguments.append(uuid ? QStringLiteral("<uuid>") : text);
        }
        lines.append(call.member + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    return lines;
}

QStringList uploadsOf(const QStringList& paths)
{
    QStringList lines;
    for (const QString& path : paths) {
        lines.append(QStringLiteral("uploadFile(%1, 0)").arg(path));
    }
    return lines;
}

QStringList batchOf(const QStringList& paths)
{
    QStringList lines;
    for (int i = 0; i < paths.size(); ++i) {
        lines.append(QStringLiteral("uploadBatchFile(<uuid>, %1, 0, %2)")
                         .arg(paths.at(i), i == paths.size() - 1 ? QStringLiteral("true") : QStringLiteral("false")));
    }
    return lines;
}

struct Panel
{
    Panel()
    {
        panel.resize(420, 700);
        panel.show();
    }

    CustomTextEdit* edit() const { return panel.findChild<CustomTextEdit*>(); }
    CanDropSplitter* body() const { return panel.findChild<CanDropSplitter*>(); }
    QWidget* input() const { return body()->widget(1); }
    QListWidget* list() const { return panel.findChild<QListWidget*>(); }
    void setText(const QString& text, int cursorAt)
    {
        edit()->clear();
        edit()->insertPlainText(text);
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(cursorAt);
        edit()->setTextCursor(cursor);
    }
    int cursor() const { return edit()->textCursor().position(); }

    TransmissionRecordWidget panel;
};

// Drags mime over target and drops it there, as the window system delivers it.
void dragAndDrop(QWidget* target, const QMimeData& mime)
{
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(centre, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Watches AddMatch calls on the session bus with dbus-monitor; a probe connection of its own marks points in time.
class AddMatchMonitor
{
public:
    AddMatchMonitor()
        : m_probe(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("addmatch-probe")))
    {
        m_monitor.setProcessChannelMode(QProcess::MergedChannels);
        // Line-buffered, so that each call shows as it is seen.
        m_monitor.start(QStringLiteral("stdbuf"),
                        {QStringLiteral("-oL"), QStringLiteral("dbus-monitor"), QStringLiteral("--session"),
                         QStringLiteral("type='method_call',member='AddMatch'")});
    }
    ~AddMatchMonitor()
    {
        m_monitor.kill();
        m_monitor.waitForFinished();
        QDBusConnection::disconnectFromBus(m_probe.name());
    }

    // Sends an AddMatch from the probe once the monitor watches, and waits until the monitor has seen it.
    bool mark(const QString& name)
    {
        // The bus takes the monitor's own name away when it becomes a monitor.
        if (!QTest::qWaitFor([&] { return seen().contains(QStringLiteral("member=NameLost")); }, 10000)) {
            return false;
        }
        QDBusMessage addMatch = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("AddMatch"));
        addMatch << QStringLiteral("type='signal',member='%1'").arg(name);
        return m_probe.call(addMatch).type() == QDBusMessage::ReplyMessage &&
               QTest::qWaitFor([&] { return seen().contains(name); }, 10000);
    }
    // The monitor's output so far.
    QString seen()
    {
        m_output += QString::fromUtf8(m_monitor.readAll());
        return m_output;
    }
    // The AddMatch calls seen from sender, a unique bus name.
    int addMatchesFrom(const QString& sender)
    {
        const QRegularExpression call(
            QStringLiteral("method call .* sender=%1 .*member=AddMatch").arg(QRegularExpression::escape(sender)));
        return seen().count(call);
    }

private:
    QProcess m_monitor;
    QDBusConnection m_probe;
    QString m_output;
};

// Hears the screenshot service's Done as the panels do, so that a test knows when they have heard it too.
class DoneListener : public QObject
{
    Q_OBJECT

public:
    DoneListener()
    {
        QDBusConnection::sessionBus().connect(
            QStringLiteral("com.vorlen.Screenshot"), QStringLiteral("/com/vorlen/Screenshot"),
            QStringLiteral("com.vorlen.Screenshot"), QStringLiteral("Done"), this, SLOT(done(QString)));
    }

    // Has service emit Done(path) and waits until every receiver of this process has handled it.
    bool emitAndWait(FakeScreenshot& service, const QString& path) { return service.emitDone(path) && settle(service); }

    // Waits until every receiver of this process has handled each Done emitted so far. The bus thread queues a
    // signal's deliveries to its receivers one by one, and may be held between them on a loaded machine; it queues
    // them all before those of the next signal, and the GUI thread handles them in order. So once this listener has
    // handled a Done emitted last, every receiver has handled the earlier ones. That last Done names no file: a
    // panel that still waits ignores it.
    bool settle(FakeScreenshot& service)
    {
        const int before = m_fences;
        return service.emitDone(QLatin1String(kFence)) && QTest::qWaitFor([&] { return m_fences > before; }, 5000);
    }

private slots:
    void done(const QString& path) { m_fences += path == QLatin1String(kFence) ? 1 : 0; }

private:
    static constexpr char kFence[] = "/pairdesk-test-fence";
    int m_fences = 0;
};

} // namespace

class TestHistoryInput : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    FakeScreenshot m_screenshot;

    // The calls so far, once there are at least atLeast of them (5 s at most), emptied for the next step.
    QStringList takeCalls(int atLeast = 0)
    {
        // A shortfall shows in the comparison of what is returned.
        static_cast<void>(QTest::qWaitFor([&] { return m_daemon.calls().size() >= atLeast; }, 5000));
        const QStringList calls = described(callsAfterBackgroundWork(m_daemon));
        m_daemon.clear();
        return calls;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_daemon.start());
        QVERIFY(m_screenshot.start());
    }

    void init()
    {
        QVERIFY(m_daemon.clear());
        QApplication::clipboard()->clear();
    }

    void pane()
    {
        Panel fixture;
        QVERIFY(fixture.body());
        QCOMPARE(fixture.body()->orientation(), Qt::Vertical);
        QCOMPARE(fixture.input()->layout()->contentsMargins(), QMargins(16, 15, 20, 15));

        const QList<Zarn::Widget::YvToolButton*> tools = fixture.input()->findChildren<Zarn::Widget::YvToolButton*>();
        QCOMPARE(tools.size(), 2);
        for (Zarn::Widget::YvToolButton* tool : tools) {
            QCOMPARE(tool->size(), QSize(24, 24));
            QCOMPARE(tool->iconSize(), QSize(24, 24));
            QCOMPARE(tool->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(!tool->icon().isNull());
        }
        QVERIFY(tools.at(0)->x() < tools.at(1)->x());

        CustomTextEdit* edit = fixture.edit();
        QCOMPARE(edit->placeholderText(), QStringLiteral("Input your text and click Send(Enter)"));
        QCOMPARE(edit->font().pixelSize(), 14);
        QCOMPARE(edit->frameShape(), QFrame::NoFrame);
        QCOMPARE(edit->minimumHeight(), 50);
        QCOMPARE(edit->palette().color(QPalette::Base).alpha(), 0);
        QVERIFY(tools.at(0)->y() < edit->y());

        auto* send = fixture.input()->findChild<Zarn::Widget::YvSuggestButton*>();
        QVERIFY(send);
        QCOMPARE(send->text(), QStringLiteral("Send"));
        QCOMPARE(send->size(), QSize(80, 36));
        QVERIFY(send->y() > edit->y());
        // Right-aligned, 5 pixels inside the pane's right margin.
        QCOMPARE(fixture.input()->width() - send->geometry().right() - 1, 20 + 5);

        // The screenshot folder, private, with its missing parent.
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(cacheFolder()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(cacheFolder()).path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cursorAt");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<int>("cursorAfter");
        QTest::addColumn<QStringList>("calls");

        const QStringList none;
        QTest::newRow("Enter, empty") << "" << 0 << int(Qt::Key_Return) << 0 << "" << 0 << none;
        QTest::newRow("Enter, spaces") << "  " << 2 << int(Qt::Key_Return) << 0 << "" << 0
                                       << QStringList{"shareText(  , 0, 0)"};
        QTest::newRow("Shift+Enter") << "hi" << 1 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "" << 0
                                     << QStringList{"shareText(hi, 0, 0)"};
        QTest::newRow("keypad Enter") << "a b" << 3 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "" << 0
                                      << QStringList{"shareText(a b, 0, 0)"};
        QTest::newRow("Ctrl+Enter") << "ab" << 1 << int(Qt::Key_Return) << int(Qt::ControlModifier) << "a\nb" << 2
                                    << none;
        QTest::newRow("Ctrl+Shift+Enter at the end")
            << "ab" << 2 << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::ShiftModifier) << "ab\n"
            << 3 << none;
        QTest::newRow("other key") << "ab" << 2 << int(Qt::Key_C) << 0 << "abc" << 3 << none;
    }

    void keys()
    {
        QFETCH(QString, typed);
        QFETCH(int, cursorAt);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, textAfter);
        QFETCH(int, cursorAfter);
        QFETCH(QStringList, calls);

        Panel fixture;
        fixture.setText(typed, cursorAt);
        QCOMPARE(fixture.edit()->document()->isUndoAvailable(), !typed.isEmpty());
        QTest::keyClick(fixture.edit(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(fixture.panel.getTextEdit(), textAfter);
        QCOMPARE(fixture.cursor(), cursorAfter);
        QCOMPARE(takeCalls(), calls);
        if (modifiers & Qt::ControlModifier) {
            // The break cannot be undone, nor what was typed before it.
            QVERIFY(!fixture.edit()->document()->isUndoAvailable());
            QTest::keyClick(fixture.edit(), Qt::Key_X);
            QVERIFY(fixture.edit()->document()->isUndoAvailable());
        }
    }

    void sendButton()
    {
        Panel fixture;
        fixture.setText(QStringLiteral("line one\nline two "), 0);
        QTest::mouseClick(fixture.input()->findChild<Zarn::Widget::YvSuggestButton*>(), Qt::LeftButton);
        QCOMPARE(takeCalls(), QStringList{"shareText(line one\nline two , 0, 0)"});
        QCOMPARE(fixture.panel.getTextEdit(), QString());
        QTest::mouseClick(fixture.input()->findChild<Zarn::Widget::YvSuggestButton*>(), Qt::LeftButton);
        QCOMPARE(takeCalls(), QStringList());
    }

    void limit()
    {
        Panel fixture;
        QString full;
        for (int i = 0; i < 1000; ++i) {
            full.append(QChar('a' + i % 26));
        }
        fixture.panel.setTextEdit(full);
        QCOMPARE(fixture.panel.getTextEdit(), full);

        // The 1001st character typed in the middle is taken out again.
        QTextCursor cursor = fixture.edit()->textCursor();
        cursor.setPosition(500);
        fixture.edit()->setTextCursor(cursor);
        QTest::keyClick(fixture.edit(), Qt::Key_X);
        QCOMPARE(fixture.panel.getTextEdit(), full);
        QCOMPARE(fixture.cursor(), 500);

        // Pasted past the limit near the start: only what fits before the cursor stays.
        cursor.setPosition(3);
        fixture.edit()->setTextCursor(cursor);
        fixture.edit()->insertPlainText(QStringLiteral("0123456789"));
        QCOMPARE(fixture.panel.getTextEdit(), full);
        QCOMPARE(fixture.cursor(), 3);

        // A longer draft restored: the cursor is at its start, so its first characters go.
        const QString draft = full.left(200) + full;
        fixture.panel.setTextEdit(draft);
        QCOMPARE(fixture.panel.getTextEdit(), full);
        QCOMPARE(fixture.cursor(), 0);
    }

    void paste_data()
    {
        QTest::addColumn<bool>("throughMenu");
        QTest::newRow("Paste key") << false;
        QTest::newRow("context menu") << true;
    }

    void paste()
    {
        QFETCH(bool, throughMenu);
        const QStringList files =
            makeFiles(QStringLiteral("paste"), {QStringLiteral("a.txt"), QStringLiteral("b c.txt")});
        Panel fixture;
        const auto pasteWith = [&](QMimeData* mime) {
            QApplication::clipboard()->setMimeData(mime);
            fixture.setText(QStringLiteral("draft "), 6);
            if (!throughMenu) {
                QTest::keyClick(fixture.edit(), Qt::Key_V, Qt::ControlModifier);
                return;
            }
            QVERIFY(whileNextModal<QMenu>([&] { emit fixture.edit()->customContextMenuRequested(QPoint(5, 5)); },
                                          [](QMenu* menu) {
                                              menu->actions().at(2)->trigger();
                                              menu->close();
                                          }));
        };

        // Copied files are sent, not pasted.
        auto* copiedFiles = new QMimeData;
        copiedFiles->setUrls(localUrls(files));
        copiedFiles->setText(files.join(QLatin1Char('\n')));
        pasteWith(copiedFiles);
        QCOMPARE(takeCalls(), uploadsOf(files));
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("draft "));

        // A copied web link is pasted as text.
        auto* link = new QMimeData;
        link->setUrls({QUrl(QStringLiteral("https://x.org"))});
        link->setText(QStringLiteral("https://x.org"));
        pasteWith(link);
        QCOMPARE(takeCalls(), QStringList());
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("draft https://x.org"));

        // Files and a link: the files are sent, the link left out.
        auto* mixed = new QMimeData;
        mixed->setUrls({QUrl(QStringLiteral("https://x.org")), QUrl::fromLocalFile(files.at(0))});
        pasteWith(mixed);
        QCOMPARE(takeCalls(), uploadsOf({files.at(0)}));
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("draft "));

        // Rich text is pasted.
        auto* html = new QMimeData;
        html->setHtml(QStringLiteral("<b>bold</b> words"));
        pasteWith(html);
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("draft bold words"));

        // A picture alone is neither sent nor pasted.
        auto* picture = new QMimeData;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        picture->setImageData(image);
        pasteWith(picture);
        QCOMPARE(takeCalls(), QStringList());
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("draft "));
    }

    void contextMenu()
    {
        Panel fixture;
        fixture.setText(QStringLiteral("cut me"), 0);
        QApplication::clipboard()->setText(QStringLiteral("old"));
        QStringList entries;
        const auto openMenu = [&](std::function<void(QMenu*)> choose) {
            return whileNextModal<QMenu>([&] { emit fixture.edit()->customContextMenuRequested(QPoint(5, 5)); },
                                         [&](QMenu* menu) {
                                             entries.clear();
                                             for (QAction* action : menu->actions()) {
                                                 entries.append(action->text() + (action->isEnabled() ? "" : " (off)"));
                                             }
                                             choose(menu);
                                             menu->close();
                                         });
        };

        QVERIFY(openMenu([](QMenu*) {}));
        QCOMPARE(entries, (QStringList{"Cut (off)", "Copy (off)", "Paste"}));

        QTextCursor cursor = fixture.edit()->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        fixture.edit()->setTextCursor(cursor);
        QVERIFY(openMenu([](QMenu* menu) { menu->actions().at(1)->trigger(); }));
        QCOMPARE(entries, (QStringList{"Cut", "Copy", "Paste"}));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cut "));
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("cut me"));

        cursor.setPosition(3);
        cursor.setPosition(6, QTextCursor::KeepAnchor);
        fixture.edit()->setTextCursor(cursor);
        QVERIFY(openMenu([](QMenu* menu) { menu->actions().at(0)->trigger(); }));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(" me"));
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("cut"));
        QCOMPARE(takeCalls(), QStringList());
    }

    void drops_data()
    {
        QTest::addColumn<bool>("onInputBox");
        QTest::newRow("on the list") << false;
        QTest::newRow("on the input box") << true;
    }

    void drops()
    {
        QFETCH(bool, onInputBox);
        Panel fixture;
        fixture.setText(QStringLiteral("draft"), 5);
        QWidget* target = onInputBox ? fixture.edit()->viewport() : fixture.list()->viewport();
        const auto drop = [&](const QList<QUrl>& urls) {
            QMimeData mime;
            mime.setUrls(urls);
            dragAndDrop(target, mime);
            const QList<Call> calls = callsAfterBackgroundWork(m_daemon);
            m_daemon.clear();
            return calls;
        };

        const QStringList two = makeFiles(QStringLiteral("two"), {QStringLiteral("1.txt"), QStringLiteral("2.txt")});
        QCOMPARE(described(drop(localUrls(two))), uploadsOf(two));

        const QStringList three = makeFiles(QStringLiteral("three"), {"1.jpg", "2.mp4", "3.txt"});
        const QList<Call> batch = drop(localUrls(three));
        QCOMPARE(described(batch), batchOf(three));
        QSet<QString> ids;
        for (const Call& call : batch) {
            ids.insert(call.arguments.value(0).toString());
        }
        QCOMPARE(ids.size(), 1);

        // A folder with five files at depths 1 to 3: one batch of the five, the last flagged.
        const QStringList deep =
            makeFiles(QStringLiteral("deep"), {"a.txt", "b.txt", "x/c.txt", "x/y/d.txt", "x/y/e.txt"});
        QStringList sent;
        for (const Call& call : drop({QUrl::fromLocalFile(home(QStringLiteral("deep")))})) {
            sent.append(call.arguments.value(1).toString());
        }
        QCOMPARE(QSet<QString>(sent.begin(), sent.end()), QSet<QString>(deep.begin(), deep.end()));
        QCOMPARE(sent.size(), 5);
        // The sent order, with the batch's one id and only the last flagged.
        QCOMPARE(described(drop({QUrl::fromLocalFile(home(QStringLiteral("deep")))})), batchOf(sent));

        QVERIFY(QDir().mkpath(home(QStringLiteral("empty"))));
        QCOMPARE(described(drop({QUrl::fromLocalFile(home(QStringLiteral("empty")))})),
                 QStringList{"folderNotUploadable(0)"});

        QCOMPARE(drop({QUrl(QStringLiteral("https://x.org/a.png")), QUrl(QStringLiteral("https://y.org/"))}).size(), 0);
        QCOMPARE(fixture.panel.getTextEdit(), QStringLiteral("draft"));
    }

    // The panel may be released while a dropped folder is still being listed (the view closed or hid it): its files
    // go all the same, as one batch.
    void releasedPanelSendsTheWholeDrop()
    {
        const QString folder = droppedFolder(kReleasedDropFiles);
        QVERIFY(!folder.isEmpty());
        auto fixture = std::make_unique<Panel>();
        QVERIFY(m_daemon.clear());

        HeldPool pool;
        QVERIFY(pool.held());
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(folder)});
        dragAndDrop(fixture->list()->viewport(), mime);
        QTest::qWait(100);
        fixture.reset();
        pool.free();

        QVERIFY(backgroundWorkDone(60000));
        const QString missing = wholeBatchMissing(m_daemon, kReleasedDropFiles);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void oneReceiver()
    {
        const QStringList files = makeFiles(QStringLiteral("many"), {QStringLiteral("one.txt")});
        Panel fixture;
        AddMatchMonitor monitor;
        QVERIFY(monitor.mark(QStringLiteral("BeforeUploads")));
        for (int i = 0; i < 100; ++i) {
            fixture.panel.slotHandleTextEditFile(localUrls(files));
        }
        QStringList expected;
        for (int i = 0; i < 100; ++i) {
            expected.append(uploadsOf(files));
        }
        QCOMPARE(takeCalls(), expected);
        QVERIFY(monitor.mark(QStringLiteral("AfterUploads")));
        QCOMPARE(monitor.addMatchesFrom(QDBusConnection::sessionBus().baseService()), 0);
        QVERIFY(fixture.panel.findChildren<DBUSControler*>().isEmpty());
    }

    void fileDialog()
    {
        const QStringList files =
            makeFiles(QStringLiteral("chosen"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        Panel fixture;
        QString startFolder;
        QVERIFY(whileNextModal<QFileDialog>(
            [&] { fixture.panel.slot_selectFileToolBtn(); },
            [&](QFileDialog* dialog) {
                startFolder = dialog->directory().absolutePath();
                dialog->setDirectory(home(QStringLiteral("chosen")));
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("\"a.txt\" \"b.txt\"");
                QMetaObject::invokeMethod(dialog, "accept");
            }));
        QCOMPARE(startFolder, QDir::homePath());
        QCOMPARE(takeCalls(), uploadsOf(files));

        QVERIFY(whileNextModal<QFileDialog>([&] { fixture.panel.slot_selectFileToolBtn(); },
                                            [&](QFileDialog* dialog) { dialog->reject(); }));
        QCOMPARE(takeCalls(), QStringList());
    }

    void screenshotWithoutFreezing()
    {
        Panel fixture;
        m_screenshot.setReplyDelay(2000);
        const int picturesBefore = m_screenshot.pictures().size();
        int ticks = 0;
        QTimer gui;
        gui.setInterval(20);
        connect(&gui, &QTimer::timeout, [&] { ++ticks; });
        gui.start();

        QElapsedTimer click;
        click.start();
        fixture.panel.slot_screenshotToolBtn();
        QVERIFY2(click.elapsed() < 1000, qPrintable(QString::number(click.elapsed())));
        // The GUI runs on while the service still holds its reply.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 1900);
        QCOMPARE(m_screenshot.pictures().size(), picturesBefore);

        QTRY_COMPARE_WITH_TIMEOUT(m_screenshot.pictures().size(), picturesBefore + 1, 10000);
        QCOMPARE(m_screenshot.folders().constLast(), cacheFolder());
        const QString picture = QFileInfo(m_screenshot.pictures().constLast()).canonicalFilePath();
        QCOMPARE(takeCalls(1), uploadsOf({picture}));
    }

    void screenshotDoneTrusted()
    {
        Panel fixture;
        DoneListener listener;
        const QString inCache = cacheFolder() + QStringLiteral("/earlier.png");
        QVERIFY(writeFile(inCache, "bytes"));
        QVERIFY(writeFile(cacheFolder() + QStringLiteral("/../outside.png"), "bytes"));
        QVERIFY(QFile::link(QStringLiteral("/etc/hosts"), cacheFolder() + QStringLiteral("/link.png")));

        // A request that the service leaves waiting, and Done from it with paths outside the screenshot folder.
        m_screenshot.setReplyDelay(60000);
        fixture.panel.slot_screenshotToolBtn();
        QTRY_VERIFY(!m_screenshot.folders().isEmpty());
        for (const QString& path : {QStringLiteral("/etc/hosts"), cacheFolder() + QStringLiteral("/link.png"),
                                    cacheFolder() + QStringLiteral("/../outside.png"),
                                    cacheFolder() + QStringLiteral("/missing.png"), cacheFolder(), QString()}) {
            QVERIFY(listener.emitAndWait(m_screenshot, path));
        }
        QCOMPARE(takeCalls(), QStringList());

        // The panel's own picture, once.
        QVERIFY(listener.emitAndWait(m_screenshot, inCache));
        QCOMPARE(takeCalls(), uploadsOf({QFileInfo(inCache).canonicalFilePath()}));
        QVERIFY(listener.emitAndWait(m_screenshot, inCache));
        QCOMPARE(takeCalls(), QStringList());
    }

    void screenshotTwoPanels()
    {
        m_screenshot.setReplyDelay(0);
        Panel first;
        Panel second;
        DoneListener listener;
        // Both panels hear Done from their first request on.
        first.panel.slot_screenshotToolBtn();
        QCOMPARE(takeCalls(1).size(), 1);
        second.panel.slot_screenshotToolBtn();
        QCOMPARE(takeCalls(1).size(), 1);
        // Done names no request: the second panel's picture reaches the first before the first asks again.
        QVERIFY(listener.settle(m_screenshot));

        const int picturesBefore = m_screenshot.pictures().size();
        first.panel.slot_screenshotToolBtn();
        QTRY_COMPARE(m_screenshot.pictures().size(), picturesBefore + 1);
        const QString picture = QFileInfo(m_screenshot.pictures().constLast()).canonicalFilePath();
        QCOMPARE(takeCalls(1), uploadsOf({picture}));
        // Heard by both panels by now: still the one upload.
        QVERIFY(listener.emitAndWait(m_screenshot, QStringLiteral("/nothing")));
        QCOMPARE(takeCalls(), QStringList());

        // Two requests of one panel: each takes its own picture.
        second.panel.slot_screenshotToolBtn();
        second.panel.slot_screenshotToolBtn();
        QTRY_COMPARE(m_screenshot.pictures().size(), picturesBefore + 3);
        QStringList pictures;
        for (const QString& taken : m_screenshot.pictures().mid(picturesBefore + 1)) {
            pictures.append(QFileInfo(taken).canonicalFilePath());
        }
        QCOMPARE(takeCalls(2), uploadsOf(pictures));
    }

    void screenshotWithoutService()
    {
        m_screenshot.stop();
        Panel fixture;
        DoneListener listener;
        LogCapture log;
        fixture.panel.slot_screenshotToolBtn();
        QTRY_VERIFY(log.contains(QStringLiteral("ServiceUnknown")));
        QVERIFY(m_screenshot.start());
        // The failed request no longer waits: a later Done is not the panel's.
        const QString inCache = cacheFolder() + QStringLiteral("/later.png");
        QVERIFY(writeFile(inCache, "bytes"));
        QVERIFY(listener.emitAndWait(m_screenshot, inCache));
        QCOMPARE(takeCalls(), QStringList());
    }
};

QTEST_MAIN(TestHistoryInput)
#include "tst_history_input.moc"
