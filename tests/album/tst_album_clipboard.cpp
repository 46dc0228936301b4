// The album page's clipboard against the fake daemon: copy and cut batches into the cache folder, a pasted cut
// turned into deletions on the phone (of the cut file under the name it has then), local copies of files that share
// a name, and local files sent to the phone from drops and pastes.
#include "albumpagefixture.h"
#include "backgroundwork.h"
#include "common/yvfmglobalphone.h"
#include "fakefilemanagerhost.h"
#include "fixturefiles.h"
#include "releaseddrop.h"

#include "zarn/testhooks.h"
#include "zarn/widget/yvfloatingmessage.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

namespace Hooks = Zarn::TestHooks;

// Drives a real album page with drops, keys, menu entries and clipboard changes, and checks the
// calls that reach a fake daemon. A test builds a ShownPage, acts on it, compares the recorded
// calls, and plays the daemon's answer with deliver() and a result code. The downloads never
// happen by themselves, so tests write the local files before they deliver a code that ends a
// batch. The daemon object, the clipboard and the cache folder are shared by the tests, hence the
// resets between them. Started with a special argument, the same program is instead the child
// process of the quit test.
const QString kGnomeFormat = QStringLiteral("x-special/gnome-copied-files");
// The calls that sendCalls() keeps. A send that used another member would go unseen by
// compareSent().
const QStringList kSendMembers{"uploadFile", "uploadBatchFile", "folderNotUploadable"};

// Below the home folder: files and folders to send.
QString localPath(const QString& relative)
{
    return QDir::homePath() + QStringLiteral("/local/") + relative;
}

// The local URLs of "local/" entries; entries with a scheme are taken as URLs.
QList<QUrl> urlsOf(const QStringList& entries)
{
    QList<QUrl> urls;
    for (const QString& entry : entries) {
        urls.append(entry.contains(QLatin1String("://")) ? QUrl(entry) : QUrl::fromLocalFile(localPath(entry)));
    }
    return urls;
}

bool drop(QWidget& page, const QStringList& entries)
{
    return dropUrls(page, urlsOf(entries));
}

// The argument with which the quit test starts this same executable again; main() then runs
// quitAfterDrop() instead of the tests.
const QString kQuitAfterDrop = QStringLiteral("--quit-after-drop");
// Parent and child both pass this count to droppedFolder(), and it bounds the number of unsent
// files that the log may report. It must be large enough that the send is still unfinished when
// the child quits.
constexpr int kQuitFolderFiles = 20000;

void putOnClipboard(const QList<QUrl>& urls)
{
    // The clipboard takes ownership of the data in setMimeData(), so nothing here deletes it.
    auto* data = new QMimeData;
    data->setUrls(urls);
    QApplication::clipboard()->setMimeData(data);
}

// Keeps the order of names, because the tests compare the result with the clipboard's list element
// by element.
QList<QUrl> cacheUrls(const QStringList& names)
{
    QList<QUrl> urls;
    for (const QString& name : names) {
        urls.append(QUrl::fromLocalFile(cacheFolder() + name));
    }
    return urls;
}

// Accepts lower-case hex digits in groups of 8-4-4-4-12 without braces; the default form of
// QUuid::toString(), which has braces, would not match.
bool isUuid(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

// The folder of a local copy whose plain name is already taken in the cache folder: ".dup/" and
// the first 12 of the 32 hex digits of the phone path's MD5. The file name is part of the hashed
// path, so the result depends on the whole path and not just on the phone folder. The tests
// compare the page's download targets with it, so both must derive it alike.
QString dupFolderOf(const QString& phonePath)
{
    const QByteArray digest = QCryptographicHash::hash(phonePath.toUtf8(), QCryptographicHash::Md5).toHex();
    return cacheFolder() + QStringLiteral(".dup/") + QString::fromLatin1(digest.left(12));
}

// Mode 0700 as QFileInfo reports it. For a file of the current user Qt sets the User flags beside
// the Owner flags, which gives 0x7700, so a comparison with the Owner flags alone would fail.
// Being an exact match, it also rules out group and other bits.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                QFileDevice::ExeUser;

} // namespace

// Qt Test runs the private slots in order, and a slot with a "_data" partner once per row. init()
// and cleanup() surround each of these runs, so a row starts with no recorded calls and an empty
// clipboard.
class TestAlbumClipboard : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;

    // The recorded calls of one member, in the order they came. Tests that need a fresh count
    // within one run call m_daemon.clear() first.
    QList<FakeDaemon::Call> calls(const QString& member) { return callsOf(callsAfterBackgroundWork(m_daemon), member); }

    // Keeps the order across the different send members, which lets a test see that one drop was
    // sent before the next.
    QList<FakeDaemon::Call> sendCalls()
    {
        QList<FakeDaemon::Call> sent;
        for (const FakeDaemon::Call& call : callsAfterBackgroundWork(m_daemon)) {
            if (kSendMembers.contains(call.member)) {
                sent.append(call);
            }
        }
        return sent;
    }

    // What the page sent to the phone: "single" uploadFile calls with its context, one "batch" under one uuid
    // with context 0 and the last call flagged, "empty" folderNotUploadable(0), or "none".
    void compareSent(const QString& kind, const QStringList& files, quint64 context)
    {
        // A failed check returns from this helper alone and not from the test, so the callers make
        // it their last statement.
        const QList<FakeDaemon::Call> sent = sendCalls();
        if (kind == QLatin1String("none")) {
            QCOMPARE(sent.size(), 0);
        } else if (kind == QLatin1String("empty")) {
            // Expects exactly one call with the single argument 0. This comes before constFirst(),
            // which needs a list that is not empty.
            QCOMPARE(argumentsOf(sent), (QVariantList{QVariantList{quint64(0)}}));
            QCOMPARE(sent.constFirst().member, QStringLiteral("folderNotUploadable"));
        } else if (kind == QLatin1String("single")) {
            QVariantList expected;
            for (const QString& file : files) {
                // The explicit QVariant keeps each call's arguments as one nested element.
                // Appending the bare QVariantList would join its elements to the outer list
                // instead.
                expected.append(QVariant(QVariantList{localPath(file), context}));
            }
            QCOMPARE(argumentsOf(sent), expected);
            // argumentsOf() drops the member names, so they are checked separately: every call
            // must be an uploadFile.
            QCOMPARE(callsOf(sent, "uploadFile").size(), sent.size());
        } else {
            QCOMPARE(callsOf(sent, "uploadBatchFile").size(), sent.size());
            // Also guards constFirst() below, provided that the expected files of a batch are not
            // empty.
            QCOMPARE(sent.size(), files.size());
            const QString uuid = sent.constFirst().arguments.value(0).toString();
            QVERIFY2(isUuid(uuid), qPrintable(uuid));
            QStringList sentFiles;
            for (int i = 0; i < sent.size(); ++i) {
                const QVariantList arguments = sent.at(i).arguments;
                QCOMPARE(arguments.value(0).toString(), uuid);
                QCOMPARE(arguments.value(2), QVariant(quint64(0)));
                // The flag goes with the position in the batch, not with a certain file: of five
                // calls, the one at index 4 must carry it and those at 0 to 3 must not.
                QCOMPARE(arguments.value(3).toBool(), i == sent.size() - 1);
                sentFiles.append(arguments.value(1).toString());
            }
            QStringList expectedFiles;
            for (const QString& file : files) {
                expectedFiles.append(localPath(file));
            }
            // The order in which a folder's files are listed is not part of the check, so both
            // lists are sorted before they are compared.
            sentFiles.sort();
            expectedFiles.sort();
            QCOMPARE(sentFiles, expectedFiles);
        }
    }

    // Selects rows through a right click on the first of them and cuts them, then lets the batch arrive.
    bool cutAndFinish(ShownPage& shown, const QStringList& names)
    {
        // The names must be those of the page's first rows, in order: two names select rows 0 and
        // 1.
        QList<int> rows;
        for (int row = 0; row < names.size(); ++row) {
            rows.append(row);
        }
        shown.select(rows);
        QMenu* menu = shown.menuAt(shown.centreOf(0));
        if (!menu) {
            return false;
        }
        // The menu is opened for the right click alone; the cut itself is called directly as a
        // slot.
        menu->close();
        shown.page.slot_cutActon();
        for (const QString& name : names) {
            // Plays the finished download. The files must exist before the result arrives, and the
            // later paste needs them to move.
            if (!writeFile(cacheFolder() + name, "x")) {
                return false;
            }
        }
        // The order of the operands matters: deliver() waits until the page's controller has
        // decoded the result, and only then is the clipboard worth reading.
        return shown.deliver(m_daemon, "60000", QString(), shown.context()) &&
               YvfmGlobalPhone::fetchClipboardAction() == YvfmGlobalPhone::ActionCut &&
               YvfmGlobalPhone::fetchUrlsFromClipboard() == cacheUrls(names);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_daemon.start());
        QVERIFY(QDir().mkpath(cacheFolder()));
        // "tree" holds five visible files on three levels and one hidden file, which the expected
        // batches leave out.
        for (const char* file : {"a.txt", "b.txt", "c.txt", "tree/one.txt", "tree/d2/two.txt", "tree/d2/three.txt",
                                 "tree/d2/d3/four.txt", "tree/d2/d3/five.txt", "tree/.hidden"}) {
            QVERIFY(writeFile(localPath(QLatin1String(file)), "x"));
        }
        // "empty" contains a folder but no file at any depth, so there is nothing in it to upload.
        QVERIFY(QDir().mkpath(localPath("empty/inner")));
    }

    // Without this, calls or a pending cut of the run before could be counted in the next one.
    void init()
    {
        QVERIFY(m_daemon.reset());
        QApplication::clipboard()->clear();
    }

    void cleanup()
    {
        // A scripted drag holds a callback that refers to local variables of its test, so it must
        // not outlive that test. cleanup() also runs after a failed check, which a reset at the
        // end of the test would not.
        Hooks::scriptFileDrag(std::nullopt);
        // Local copies left here would make a later test see files that its own batch never
        // delivered.
        QDir(cacheFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(cacheFolder()));
    }

    // The kind is one of the words that compareSent() knows. The rows pin the limit between the
    // two ways of sending: two files go as single calls, three go as a batch.
    void dropTable_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << "single" << QStringList{"a.txt", "b.txt"};
        QTest::newRow("three files") << QStringList{"a.txt", "b.txt", "c.txt"} << "batch"
                                     << QStringList{"a.txt", "b.txt", "c.txt"};
        // One dropped entry, yet a batch: the files found inside the folder count, not the entries
        // dropped.
        QTest::newRow("folder of five and a hidden file")
            << QStringList{"tree"} << "batch"
            << QStringList{"tree/one.txt", "tree/d2/two.txt", "tree/d2/three.txt", "tree/d2/d3/four.txt",
                           "tree/d2/d3/five.txt"};
        QTest::newRow("empty folder") << QStringList{"empty"} << "empty" << QStringList();
        QTest::newRow("https only") << QStringList{"https://example.org/a.txt", "https://example.org/b.txt"} << "none"
                                    << QStringList();
        // The web address is left out before the files are counted, so one file remains and goes
        // as a single call.
        QTest::newRow("https and a file")
            << QStringList{"https://example.org/a.txt", "c.txt"} << "single" << QStringList{"c.txt"};
    }

    void dropTable()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QString, kind);
        QFETCH(QStringList, files);
        ShownPage shown({phoneFile("a.jpg")});
        // The drop must be accepted in every row, even where nothing can be sent from it.
        QVERIFY(drop(shown.page, dropped));
        compareSent(kind, files, shown.context());
    }

    // Dropped folders are listed off the GUI thread, so the drop returns first; their files arrive afterwards, drop
    // after drop in order.
    void droppedFoldersArriveLater()
    {
        ShownPage shown({phoneFile("a.jpg")});
        QVERIFY(drop(shown.page, {"tree"}));
        QVERIFY(drop(shown.page, {"a.txt", "b.txt"}));
        const QList<BackgroundQueue*> queues = shown.page.findChildren<BackgroundQueue*>();
        // Checked right after the drops and before the calls are read: a busy queue shows that the
        // drop returned before the folder's work was done.
        QVERIFY(std::any_of(queues.cbegin(), queues.cend(), [](const BackgroundQueue* q) { return q->isBusy(); }));

        QStringList sent;
        for (const FakeDaemon::Call& call : sendCalls()) {
            // The file is the first argument of uploadFile but the second of uploadBatchFile,
            // where the uuid comes first.
            const QString file = call.arguments.value(call.member == QLatin1String("uploadFile") ? 0 : 1).toString();
            // localPath() of an empty string is the prefix up to "local/", so cutting its length
            // leaves entries such as "uploadBatchFile tree/one.txt".
            sent.append(call.member + QLatin1Char(' ') + file.mid(localPath(QString()).size()));
        }
        // Calls 0 to 4 belong to the folder and 5 and 6 to the second drop. The plain files need
        // no listing but must still wait for the drop before them.
        QCOMPARE(sent.mid(5), (QStringList{"uploadFile a.txt", "uploadFile b.txt"}));
        // Within the folder's batch the order is free, so just this part is sorted.
        sent = sent.mid(0, 5);
        sent.sort();
        QCOMPARE(sent, (QStringList{"uploadBatchFile tree/d2/d3/five.txt", "uploadBatchFile tree/d2/d3/four.txt",
                                    "uploadBatchFile tree/d2/three.txt", "uploadBatchFile tree/d2/two.txt",
                                    "uploadBatchFile tree/one.txt"}));
    }

    // A page released right after a drop still sends the whole batch, once, the last file flagged: the daemon would
    // keep a batch without its last file for ever.
    void releasedPageSendsTheWholeBatch()
    {
        for (int i = 0; i < 300; ++i) {
            QVERIFY(writeFile(localPath(QStringLiteral("big/%1.txt").arg(i)), "x"));
        }
        {
            // The block ends the page's life directly after the drop, before the test waits for
            // the background work.
            ShownPage shown({phoneFile("a.jpg")});
            QVERIFY(drop(shown.page, {"big"}));
        }
        QVERIFY(backgroundWorkDone(30000));
        const QList<FakeDaemon::Call> sent = sendCalls();
        QCOMPARE(sent.size(), 300);
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent.at(i).member, QStringLiteral("uploadBatchFile"));
            // With 300 calls the flag must be set at index 299 and nowhere else. A repeated or
            // missing file already fails the count above.
            QCOMPARE(sent.at(i).arguments.value(3).toBool(), i == sent.size() - 1);
        }
        // The folder lies outside the cache folder, so cleanup() would not remove it.
        QVERIFY(QDir(localPath("big")).removeRecursively());
    }

    // The application quits while a dropped folder of its released page is still listed or sent: the quit waits for
    // no walk, and the log tells how many files were not sent.
    void quitStopsTheSendOfAReleasedPage()
    {
        QVERIFY(!droppedFolder(kQuitFolderFiles).isEmpty());
        QProcess child;
        // A process of its own is needed, because the measured time includes the end of the
        // QApplication object, and this process still needs its own.
        child.start(QCoreApplication::applicationFilePath(), {kQuitAfterDrop});
        QVERIFY(child.waitForFinished(120000));
        // A crash while the page or the application is torn down shows up here; exit code 1,
        // checked next, means that the page refused the drop.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        // The pattern must stay in step with the text that quitAfterDrop() prints: "quit took 180
        // ms" yields 180.
        const QRegularExpressionMatch quit = QRegularExpression(QStringLiteral("quit took (\\d+) ms"))
                                                 .match(QString::fromLocal8Bit(child.readAllStandardOutput()));
        QVERIFY(quit.hasMatch());
        // A quit that waited for the folder walk or for the rest of the send would exceed this
        // second.
        QVERIFY2(quit.captured(1).toInt() < 1000, qPrintable(quit.captured(0)));
        const QString log = QString::fromLocal8Bit(child.readAllStandardError());
        const QRegularExpressionMatch notSent = QRegularExpression(QStringLiteral("(\\d+) files not sent")).match(log);
        QVERIFY2(notSent.hasMatch(), qPrintable(log.right(2000)));
        // The number may be smaller than the folder's count, since some files can have been sent
        // before the quit.
        QVERIFY(notSent.captured(1).toInt() <= kQuitFolderFiles);
    }

    void pasteTable_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<QStringList>("copied");
        QTest::addColumn<QString>("kind");
        // Runs the same three cases through both ways to paste, which makes six rows.
        for (const bool key : {true, false}) {
            const QString source = key ? QStringLiteral("paste key, ") : QStringLiteral("Paste entry, ");
            QTest::newRow(qPrintable(source + "two files")) << key << QStringList{"a.txt", "b.txt"} << "single";
            QTest::newRow(qPrintable(source + "three files"))
                << key << QStringList{"a.txt", "b.txt", "c.txt"} << "batch";
            QTest::newRow(qPrintable(source + "https only"))
                << key << QStringList{"https://example.org/a.txt"} << "none";
        }
    }

    void pasteTable()
    {
        QFETCH(bool, key);
        QFETCH(QStringList, copied);
        QFETCH(QString, kind);
        ShownPage shown({phoneFile("a.jpg")});
        putOnClipboard(urlsOf(copied));
        if (key) {
            QSignalSpy pasted(shown.list(), &MobileAlbumListView::sigPasteToPhone);
            QTest::keyClick(shown.list(), Qt::Key_V, Qt::ControlModifier);
            // keyClick() delivers the key synchronously, so the signal is counted without a turn
            // of the event loop.
            QCOMPARE(pasted.size(), 1);
            // The page takes the paste key's files later, from the event loop.
            QVERIFY(sendCalls().isEmpty());
            QCoreApplication::processEvents();
        } else {
            // The other way in: a right click beside the items offers "Paste" for the page as a
            // whole.
            QMenu* menu = shown.menuAt(shown.emptyArea());
            QVERIFY(menu);
            QAction* paste = actionNamed(menu, QStringLiteral("Paste"));
            menu->close();
            paste->trigger();
        }
        // The copied entries double as the expected files, because a row holds either local files
        // or web addresses, never both.
        compareSent(kind, kind == QLatin1String("none") ? QStringList() : copied, shown.context());
    }

    void dropsWhileDraggingOutAreRefused()
    {
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg")});
        QMimeData data;
        data.setUrls(urlsOf({"a.txt"}));
        // Sends one drag entry to the page and tells whether it was taken. The same probe runs
        // during the page's own drag and after it.
        const auto entered = [&] {
            QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&shown.page, &enter);
            return enter.isAccepted();
        };
        // Stays without a value if the drag never starts, so the comparison below tells "refused"
        // from "not tried".
        std::optional<bool> acceptedWhileDragging;
        Hooks::scriptFileDrag(
            Hooks::ScriptedDrag{QUrl(), Qt::IgnoreAction, [&] { acceptedWhileDragging = entered(); }});
        shown.select({0});
        const QPoint start = shown.centreOf(0);
        QMouseEvent press(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shown.viewport(), &press);
        // The move covers 30 + 30 = 60 pixels by Qt's Manhattan length, well beyond the default
        // start distance of 10, so it counts as a drag and not as a click.
        QMouseEvent move(QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shown.viewport(), &move);

        QCOMPARE(acceptedWhileDragging, std::optional<bool>(false));
        // The refusal must end with the drag: the same entry is welcome again.
        QVERIFY(entered());
    }

    void copyThree()
    {
        const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
        ShownPage shown({phoneFile(names.at(0)), phoneFile(names.at(1)), phoneFile(names.at(2))});
        QVERIFY(shown.trigger(0, {0, 1, 2}, QStringLiteral("Copy")));
        const QList<FakeDaemon::Call> copies = calls("downloadCopyFile");
        QCOMPARE(copies.size(), 3);
        // One uuid joins the calls of a batch; the expected list below demands it in each of the
        // three.
        const QString uuid = copies.constFirst().arguments.value(0).toString();
        QVERIFY2(isUuid(uuid), qPrintable(uuid));
        QVariantList expected;
        // Each call carries the uuid, the phone path, the local target, the page's context and the
        // last-file flag, which is true for "c.jpg" alone.
        for (const QString& name : names) {
            expected.append(QVariant(
                QVariantList{uuid, "/DCIM/" + name, cacheFolder() + name, shown.context(), name == names.last()}));
        }
        QCOMPARE(argumentsOf(copies), expected);
        auto* message = shown.page.findChild<Zarn::Widget::YvFloatingMessage*>();
        QVERIFY(message && message->isVisible());
        // A notice of work under way: the informational sign, not the error one.
        const QPixmap* sign = message->findChild<QLabel*>()->pixmap();
        QVERIFY(sign && !sign->isNull());
        QCOMPARE(sign->toImage(), QIcon(QStringLiteral(":/images/info.svg")).pixmap(sign->size()).toImage());
        // The page stays busy from the request until the result arrives, not just until the calls
        // are sent.
        QVERIFY(!shown.idle());

        for (const QString& name : names) {
            QVERIFY(writeFile(cacheFolder() + name, "x"));
        }
        QVERIFY(shown.deliver(m_daemon, "60000", QString(), shown.context()));
        const QList<QUrl> urls = cacheUrls(names);
        QCOMPARE(YvfmGlobalPhone::fetchUrlsFromClipboard(), urls);
        // The format that GNOME's file manager reads: the action on the first line, then one
        // encoded URL per line, with no line break at the end.
        QByteArray gnome("copy");
        for (const QUrl& url : urls) {
            gnome += '\n' + url.toEncoded();
        }
        QCOMPARE(QApplication::clipboard()->mimeData()->data(kGnomeFormat), gnome);
        // The message is hidden and not deleted when the batch ends, since the pointer fetched
        // before the result is still used here.
        QVERIFY(!message->isVisible());
        QVERIFY(shown.idle());
    }

    void secondCopyCancelsTheFirst()
    {
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg"), phoneFile("c.jpg")});
        QVERIFY(shown.trigger(0, {0, 1}, QStringLiteral("Copy")));
        // A further listing page ends the busy state while the batch runs.
        shown.page.initModel({});
        QVERIFY(shown.trigger(2, {2}, QStringLiteral("Copy")));

        QList<FakeDaemon::Call> batch;
        QStringList members;
        for (const FakeDaemon::Call& call : callsAfterBackgroundWork(m_daemon)) {
            // The case must be ignored, because the name starts with a small "d" in
            // downloadCopyFile and has a capital one inside cancelDownloadCopyFile.
            if (call.member.contains(QLatin1String("DownloadCopyFile"), Qt::CaseInsensitive)) {
                batch.append(call);
                members.append(call.member);
            }
        }
        // Two requests of the first batch, its cancellation, then the one request of the second.
        // The cancellation must come before the new request.
        QCOMPARE(members,
                 (QStringList{"downloadCopyFile", "downloadCopyFile", "cancelDownloadCopyFile", "downloadCopyFile"}));
        const QString first = batch.at(0).arguments.value(0).toString();
        // The cancellation names the first batch by its uuid, so the new batch is not hit by it.
        QCOMPARE(batch.at(2).arguments, (QVariantList{first, shown.context()}));
        const QVariantList second = batch.at(3).arguments;
        QVERIFY(isUuid(second.value(0).toString()) && second.value(0).toString() != first);
        // A batch of one file is complete with its first call, so that call carries the last-file
        // flag.
        QCOMPARE(second.mid(1), (QVariantList{"/DCIM/c.jpg", cacheFolder() + "c.jpg", shown.context(), true}));
    }

    // A batch that the phone delivered only in part changes nothing on the clipboard and ends its message.
    void incompleteBatch_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("refused") << "60002";
        QTest::newRow("target unwritable") << "60001";
    }

    void incompleteBatch()
    {
        QFETCH(QString, code);
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg")});
        // Something recognisable on the clipboard, so that the test can see it was left alone.
        putOnClipboard(urlsOf({"a.txt"}));
        // Of the two files requested, this one is on disk and "b.jpg" is not: a partial delivery.
        QVERIFY(writeFile(cacheFolder() + "a.jpg", "x"));
        QVERIFY(shown.trigger(0, {0, 1}, QStringLiteral("Copy")));
        QVERIFY(shown.deliver(m_daemon, code, QString(), shown.context()));
        QVERIFY(!shown.page.findChild<Zarn::Widget::YvFloatingMessage*>()->isVisible());
        QCOMPARE(YvfmGlobalPhone::fetchUrlsFromClipboard(), urlsOf({"a.txt"}));
        QVERIFY(shown.idle());
        // The next batch has nothing left to cancel.
        QVERIFY(shown.trigger(0, {0}, QStringLiteral("Copy")));
        // Covers both copies above: a batch that failed is over, so starting another one must not
        // cancel it.
        QVERIFY(calls("cancelDownloadCopyFile").isEmpty());
    }

    void cutBecomesAMove()
    {
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg"), phoneFile("c.jpg")});
        // What a completed move must ask of the phone: one deletion per cut file, in the order of
        // the rows, with the page's context.
        const QVariantList both{QVariantList{"/DCIM/a.jpg", shown.context()},
                                QVariantList{"/DCIM/b.jpg", shown.context()}};
        QTemporaryDir target;

        QVERIFY(cutAndFinish(shown, {"a.jpg", "b.jpg"}));
        QVERIFY(FakeFileManagerHost::pasteCut(target.path()));
        // The deletions follow from a clipboard change handled in the event loop, so the check
        // polls for them.
        QTRY_COMPARE(argumentsOf(calls("deleteFile")), both);
        // One more clipboard change after the move. The cut has been settled, so the count must
        // stay at 2.
        QApplication::clipboard()->setText(QStringLiteral("a word"));
        QCoreApplication::processEvents();
        QCOMPARE(calls("deleteFile").size(), 2);

        // Only what left the cache folder was moved.
        QVERIFY(m_daemon.clear());
        QVERIFY(cutAndFinish(shown, {"a.jpg", "b.jpg"}));
        // Moves one of the two files by hand, under another name. The clipboard change that
        // follows makes the page look, and "b.jpg", still in the cache folder, must stay on the
        // phone.
        QVERIFY(QFile::rename(cacheFolder() + "a.jpg", target.filePath("moved.jpg")));
        QApplication::clipboard()->clear();
        QTRY_COMPARE(argumentsOf(calls("deleteFile")), (QVariantList{both.constFirst()}));

        QVERIFY(m_daemon.clear());
        QVERIFY(cutAndFinish(shown, {"a.jpg", "b.jpg"}));
        // The clipboard still holds the cut when the signal comes, both with the files present and
        // after they are gone. Missing local files are no proof of a paste by themselves, so
        // nothing may be deleted on the phone.
        emit YvfmGlobalPhone::instance()->sig_clipboardDataChanged();
        QVERIFY(QFile::remove(cacheFolder() + "a.jpg") && QFile::remove(cacheFolder() + "b.jpg"));
        emit YvfmGlobalPhone::instance()->sig_clipboardDataChanged();
        QVERIFY(calls("deleteFile").isEmpty());
    }

    void cutFollowsTheFile_data()
    {
        // Steps before the paste: "rename <row> <typed name>" and "delete <row>" on this page, "elsewhere <old path>
        // <new name>" a rename that another page made.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("pasteMoves");
        QTest::addColumn<QStringList>("phoneAfter");
        QTest::newRow("nothing in between") << QStringList() << true << QStringList{"b.jpg=b.jpg", "c.jpg=c.jpg"};
        QTest::newRow("rename") << QStringList{"rename 0 z"} << true << QStringList{"b.jpg=b.jpg", "c.jpg=c.jpg"};
        QTest::newRow("delete") << QStringList{"delete 0"} << false << QStringList{"b.jpg=b.jpg", "c.jpg=c.jpg"};
        // After the deletion "b.jpg" moves up to row 0, so "rename 0 a" gives it the old name of
        // the cut file. Nothing is left to paste, and the new "a.jpg" must survive.
        QTest::newRow("delete, then another file takes the old name")
            << QStringList{"delete 0", "rename 0 a"} << false << QStringList{"a.jpg=b.jpg", "c.jpg=c.jpg"};
        // The cut file is "z.jpg" by the time of the paste. A deletion by the remembered name
        // "a.jpg" would hit the file that was "b.jpg".
        QTest::newRow("another file takes the old name")
            << QStringList{"rename 0 z", "rename 1 a"} << true << QStringList{"a.jpg=b.jpg", "c.jpg=c.jpg"};
        // The result of a rename elsewhere carries just the old path, not the new name. The cut
        // file therefore stays on the phone as "y.jpg", rather than a wrong file being deleted.
        QTest::newRow("another file takes the old name on another page")
            << QStringList{"elsewhere /DCIM/a.jpg y.jpg", "elsewhere /DCIM/b.jpg a.jpg"} << true
            << QStringList{"a.jpg=b.jpg", "c.jpg=c.jpg", "y.jpg=a.jpg"};
    }

    // The phone as a map from each file's path to the name it had first, changed by the requests the page sends.
    void cutFollowsTheFile()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, pasteMoves);
        QFETCH(QStringList, phoneAfter);
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg"), phoneFile("c.jpg")});
        QMap<QString, QString> phone{{"/DCIM/a.jpg", "a.jpg"}, {"/DCIM/b.jpg", "b.jpg"}, {"/DCIM/c.jpg", "c.jpg"}};
        // Keeps the folder and replaces the last part: "/DCIM/a.jpg" with "z.jpg" becomes
        // "/DCIM/z.jpg". The value, the file's first name, moves along with it.
        const auto rename = [&phone](const QString& from, const QString& name) {
            phone.insert(from.section('/', 0, -2) + '/' + name, phone.take(from));
        };
        QTemporaryDir target;
        QVERIFY(cutAndFinish(shown, {"a.jpg"}));

        for (const QString& step : steps) {
            const QStringList words = step.split(' ');
            if (words.first() == "rename") {
                // Steps may rename more than once, so the wait is for one call beyond those
                // already made.
                const int renames = calls("renameFile").size();
                QVERIFY(shown.typeNewName(words.at(1).toInt(), words.at(2)));
                QTRY_COMPARE(calls("renameFile").size(), renames + 1);
                // The model follows what the page asked for, not what the step typed: the typed
                // "z" has no suffix, while the request holds the full name.
                const QVariantList sent = calls("renameFile").last().arguments;
                rename(sent.value(0).toString(), sent.value(1).toString());
                QVERIFY(shown.deliver(m_daemon, "80000", sent.value(0).toString(), shown.context()));
            } else if (words.first() == "delete") {
                QVERIFY(shown.trigger(words.at(1).toInt(), {words.at(1).toInt()}, QStringLiteral("Delete")));
                // Expects the first deletion of the run, so a row can hold at most one "delete"
                // step.
                QTRY_COMPARE(calls("deleteFile").size(), 1);
                const QString path = calls("deleteFile").first().arguments.value(0).toString();
                phone.remove(path);
                QVERIFY(shown.deliver(m_daemon, "90000", path, shown.context()));
            } else {
                rename(words.at(1), words.at(2));
                // A context other than the page's own makes this the result of another page's
                // request.
                QVERIFY(shown.deliver(m_daemon, "80000", words.at(1), shown.context() + 1));
            }
        }
        // Deletions made by the steps are already in the model; those beyond this count come from
        // the paste.
        const int deletesBefore = calls("deleteFile").size();
        // False is expected where the cut file was deleted before: the paste must then find
        // nothing to move.
        QCOMPARE(FakeFileManagerHost::pasteCut(target.path()), pasteMoves);
        QCoreApplication::processEvents();
        // That no deletion comes cannot be polled for, so the test gives a late one some time to
        // appear.
        QTest::qWait(100);
        for (const FakeDaemon::Call& call : calls("deleteFile").mid(deletesBefore)) {
            phone.remove(call.arguments.value(0).toString());
        }

        QStringList files;
        // QMap iterates in key order, so the list comes out sorted by path and needs no sorting to
        // match phoneAfter.
        for (auto it = phone.cbegin(); it != phone.cend(); ++it) {
            files.append(it.key().section('/', -1) + '=' + it.value());
        }
        QCOMPARE(files, phoneAfter);
    }

    void batchKeepsItsItems()
    {
        const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
        ShownPage shown(
            {phoneFile(names.at(0)), phoneFile(names.at(1)), phoneFile(names.at(2)), phoneFile(names.at(3))});
        // "d.jpg" exists too, so if it is missing from the clipboard, that is not because its file
        // is absent.
        for (const QString& name : names) {
            QVERIFY(writeFile(cacheFolder() + name, "x"));
        }
        QVERIFY(shown.trigger(0, {0, 1, 2}, QStringLiteral("Copy")));
        // Changes the selection while the batch is under way. The result must still yield the
        // three files requested, not the row selected now.
        shown.select({3});
        QMenu* menu = shown.menuAt(shown.centreOf(3));
        QVERIFY(menu);
        menu->close();
        QVERIFY(shown.deliver(m_daemon, "60000", QString(), shown.context()));
        QCOMPARE(YvfmGlobalPhone::fetchUrlsFromClipboard(), cacheUrls(names.mid(0, 3)));
    }

    // One name from three phone folders: the first keeps the name, the others get folders of their own, which a
    // rename and a deletion keep apart.
    void sameNameFromSeveralFolders()
    {
        const QString name = QStringLiteral("IMG_1.jpg");
        const QStringList phonePaths{"/DCIM/a/" + name, "/DCIM/b/" + name, "/DCIM/c/" + name};
        QList<ItemInfo> items;
        for (const QString& path : phonePaths) {
            // Part 2 of "/DCIM/a/IMG_1.jpg", split at "/", is "a", so the items get the thumbnails
            // a.png, b.png and c.png despite their common name.
            items.append(ItemInfo{name, QString(), cacheFolder() + path.section('/', 2, 2) + ".png", path});
        }
        ShownPage shown(items);
        QVERIFY(shown.trigger(0, {0, 1, 2}, QStringLiteral("Copy")));
        const QStringList locals{cacheFolder() + name, dupFolderOf(phonePaths.at(1)) + "/" + name,
                                 dupFolderOf(phonePaths.at(2)) + "/" + name};
        QStringList requested;
        for (const FakeDaemon::Call& call : calls("downloadCopyFile")) {
            requested.append(call.arguments.value(2).toString());
        }
        QCOMPARE(requested, locals);
        // The folders must exist, closed to other users, as soon as the files are requested,
        // before a single one has arrived.
        QCOMPARE(QFileInfo(cacheFolder() + ".dup").permissions(), kOwnerOnly);
        QCOMPARE(QFileInfo(dupFolderOf(phonePaths.at(1))).permissions(), kOwnerOnly);

        for (const QString& local : locals) {
            QVERIFY(writeFile(local, "x"));
        }
        QVERIFY(shown.deliver(m_daemon, "60000", QString(), shown.context()));
        QList<QUrl> urls;
        for (const QString& local : locals) {
            urls.append(QUrl::fromLocalFile(local));
        }
        QCOMPARE(YvfmGlobalPhone::fetchUrlsFromClipboard(), urls);

        QVERIFY(shown.typeNewName(2, QStringLiteral("IMG_2")));
        QTRY_COMPARE(calls("renameFile").size(), 1);
        // After the rename the third copy leaves its ".dup" folder for the cache folder itself,
        // where "IMG_2.jpg" is still free.
        QVERIFY(shown.deliver(m_daemon, "80000", phonePaths.at(2), shown.context()));
        QVERIFY(!QFileInfo::exists(locals.at(2)));
        QVERIFY(QFileInfo::exists(cacheFolder() + "IMG_2.jpg"));

        // The deletion is reported by the phone path, which differs among the files of one name.
        // Just the first copy and its row go: three rows become two, and the second copy stays.
        QVERIFY(shown.deliver(m_daemon, "90000", phonePaths.at(0), shown.context()));
        QVERIFY(!QFileInfo::exists(locals.at(0)));
        QVERIFY(QFileInfo::exists(locals.at(1)));
        QCOMPARE(shown.list()->model()->rowCount(), 2);
    }
};

// The child of quitStopsTheSendOfAReleasedPage: the folder dropped on a page, the page released 50 ms later, the
// application quit at 100 ms. Prints how long the quit took, to the end of the application object.
int quitAfterDrop(int argc, char** argv)
{
    // Declared outside the block, because it is read after the application object is gone.
    QElapsedTimer sinceQuit;
    {
        QApplication application(argc, argv);
        // As in the file manager, whose other windows stay: the page going does not quit.
        QApplication::setQuitOnLastWindowClosed(false);
        // Lives on the heap so that the first timer can release it while the event loop runs.
        auto* shown = new ShownPage({phoneFile("a.jpg")});
        if (!dropUrls(shown->page, {QUrl::fromLocalFile(droppedFolder(kQuitFolderFiles))})) {
            return 1;
        }
        // The release has to come before the quit at 100 ms; after it the event loop would no
        // longer run this timer.
        QTimer::singleShot(50, [shown] { delete shown; });
        QTimer::singleShot(100, [&] {
            sinceQuit.start();
            QCoreApplication::quit();
        });
        application.exec();
    }
    // Printed after the block, so the time includes the destructor of QApplication, where a wait
    // for background work would also count.
    std::printf("quit took %lld ms\n", static_cast<long long>(sinceQuit.elapsed()));
    return 0;
}

int main(int argc, char** argv)
{
    // Decided before a QApplication exists, since the child makes its own and a process can hold
    // one at a time. Qt Test would not know the argument either.
    if (argc == 2 && QLatin1String(argv[1]) == kQuitAfterDrop) {
        return quitAfterDrop(argc, argv);
    }
    QApplication application(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    // Created after the application and destroyed before it, together with the fake daemon it
    // holds.
    TestAlbumClipboard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_album_clipboard.moc"
