// The desktop's files served to the phone, reached with curl as the phone: folder pages, downloads, thumbnails with
// the fake video tool, MD5, trash and rename, the home folder's bounds and the access answer's age.
#include "curlrequest.h"
#include "fixturefiles.h"
#include "phonelink/phoneprotocol.h"
#include "phonelink/servedfiles.h"
#include "phoneroutes.h"
#include "resultcodes.h"
#include "signalrecorder.h"
#include "toolrun.h"
#include "utils/processvalues.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Walked through by otherAccountNeedsARecentYes(), which expects each of these to be refused
// before the access question is answered.
const char* const kFileRoutes[] = {"/cataloglist", "/downloadfile", "/thumbnail",
                                   "/hashtab",     "/deletefile",   "/renamefile"};

// Without an argument this is the home folder itself, with no slash at the end. A relative path
// must not start with a slash, as one is put in between.
QString home(const QString& relative = QString())
{
    return relative.isEmpty() ? QDir::homePath() : QDir::homePath() + QLatin1Char('/') + relative;
}

// Test data in which a shift shows up. i * 31 alone would repeat every 256 bytes; the slow term i
// / 251 breaks that: byte 0 is 0, while byte 256 is 7936 + 1 = 7937, which is 1 as a char. The
// product stays within int for the largest size used, 32 MiB.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = char(i * 31 + i / 251);
    }
    return data;
}

// The page number travels as a JSON string, not as a number, which also lets a test send "-1".
QByteArray listingBody(const QString& path, const QString& page)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}, {QStringLiteral("filePageIndex"), page}})
        .toJson(QJsonDocument::Compact);
}

// filePath is inserted last, so it wins over an entry of the same name in the extra fields.
QByteArray pathBody(const QString& path, const QJsonObject& more = {})
{
    QJsonObject body = more;
    body.insert(QStringLiteral("filePath"), path);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// A missing or non-array value gives an empty list rather than an error, so a comparison with
// expected names also catches a reply without the list.
QStringList names(const QJsonValue& list)
{
    QStringList result;
    for (const QJsonValue& entry : list.toArray()) {
        result << entry.toObject().value(QStringLiteral("name")).toString();
    }
    return result;
}

// Counts everything in the trash, not just one test's files. An exact comparison therefore holds
// only while no earlier test has deleted anything else.
QString trashInfoCount()
{
    return QString::number(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/info"))
            .entryList(QDir::Files)
            .size());
}

} // namespace

// One server, started in initTestCase(), answers all tests, and they share one home folder on
// disk. Files made by a test stay there for the later ones, and Qt runs the tests in the order of
// their declaration, so adding or moving a test can change what another finds.
class TestFileRoutes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The fake tool stands in for the real thumbnailer. Its time limit of 4000 ms is what ends
        // the "tool late" row of thumbnails().
        const QString tool = QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
                             QStringLiteral("/tests/fakes/fake_video_tool/fake_video_tool");
        m_routes.reset(new PhoneRoutes(
            QStringLiteral("[paths]\nvideoThumbnailTool=%1\n[timers]\nthumbnailToolTimeoutMs=4000").arg(tool)));
        // A failure here makes Qt skip all tests, so none of them has to check for a running
        // server.
        QVERIFY(m_routes->isServing());
        // The state the other tests rely on. otherAccountNeedsARecentYes() turns it on and has to
        // put it back.
        setAccountPairing(false);
    }

    void cleanupTestCase() { m_routes.reset(); }

    void rootAndSpecialPages()
    {
        QDir().mkpath(home(QStringLiteral("Desktop/inner")));
        // Has to exist before the first request, because the indexes used at the end count from
        // there.
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);

        const QJsonObject root =
            QJsonDocument::fromJson(m_routes->postJson("/cataloglist", listingBody(QStringLiteral("All"), "0")).body)
                .object();
        const QJsonObject data = root.value(QStringLiteral("rtnData")).toObject();
        // The root is a fixed list of display names in a fixed order, not a folder read from disk.
        // Its entries have an empty size.
        QCOMPARE(names(data.value("dirList")), (QStringList{"桌面", "文档", "音乐", "视频", "图片"}));
        QCOMPARE(data.value("dirList").toArray().at(0).toObject().value("size").toString(), QString());
        QVERIFY(data.value("fileList").toArray().isEmpty());

        // The root fits on one page, so page 1 is a valid request with empty lists.
        const QJsonObject later =
            QJsonDocument::fromJson(m_routes->postJson("/cataloglist", listingBody(QStringLiteral("All"), "1")).body)
                .object();
        QVERIFY(later.value("rtnData").toObject().value("dirList").toArray().isEmpty());

        const QJsonObject desktop =
            QJsonDocument::fromJson(m_routes->postJson("/cataloglist", listingBody(QStringLiteral("桌面"), "0")).body)
                .object();
        // The display name of the desktop leads to the real folder. Its first entry is a special
        // one with a display name, while real folders are named by their absolute path.
        QCOMPARE(names(desktop.value("rtnData").toObject().value("dirList")),
                 (QStringList{"我的电脑", home(QStringLiteral("Desktop/inner"))}));

        // One result for each of the three requests, in order. Index 1 is the root's second page,
        // index 2 the desktop, which is reported by its real path and not by the name the phone
        // sent.
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(1).at(0).value<TransferResult>().info, QStringLiteral("All"));
        QCOMPARE(results.at(2).at(0).value<TransferResult>().info, home(QStringLiteral("Desktop")));
        QCOMPARE(results.at(2).at(0).value<TransferResult>().code, QLatin1String(ResultCode::AccessInUse));
    }

    // 45 files at 20 a page give files 0 to 19, 20 to 39 and 40 to 44. All 15 folders come with
    // page 0 and take no room from the files. Page 3 lies past the end and is empty, not an error.
    void pagesOfAFolder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("dirCount");
        QTest::addColumn<int>("firstFile");
        QTest::addColumn<int>("fileCount");
        QTest::newRow("page 0") << 0 << 15 << 0 << 20;
        QTest::newRow("page 1") << 1 << 0 << 20 << 20;
        QTest::newRow("page 2") << 2 << 0 << 40 << 5;
        QTest::newRow("page 3") << 3 << 0 << 0 << 0;
    }

    void pagesOfAFolder()
    {
        QFETCH(int, page);
        QFETCH(int, dirCount);
        QFETCH(int, firstFile);
        QFETCH(int, fileCount);
        const QString folder = home(QStringLiteral("paged"));
        // Only the first row to run builds the folder. The later rows reuse it, so the times and
        // the order are the same for all pages.
        if (!QFileInfo::exists(folder)) {
            // Newest first: entry i is i seconds older than entry 0.
            const QDateTime base = QDateTime::currentDateTime();
            for (int i = 0; i < 45; ++i) {
                const QString path = folder + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
                QVERIFY(writeFile(path, QByteArray(i, 'x')));
                QFile file(path);
                // setFileTime() needs an open file, and ReadWrite opens it without cutting its
                // content.
                file.open(QIODevice::ReadWrite);
                file.setFileTime(base.addSecs(-i), QFileDevice::FileModificationTime);
            }
            for (int i = 0; i < 15; ++i) {
                QDir().mkpath(folder + QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0')));
            }
            // Must not be listed: as a 46th file it would make page 2 hold 6 files instead of 5.
            QFile hidden(folder + QStringLiteral("/.hidden"));
            hidden.open(QIODevice::WriteOnly);
        }
        // The first page is asked for right after a listing of another place, the later ones after
        // the folder's own previous page.
        if (page == 0) {
            m_routes->postJson("/cataloglist", listingBody(QStringLiteral("All"), "0"));
        }
        const QJsonObject data =
            QJsonDocument::fromJson(m_routes->postJson("/cataloglist", listingBody(folder, QString::number(page))).body)
                .object()
                .value("rtnData")
                .toObject();
        QCOMPARE(data.value("dirList").toArray().size(), dirCount);
        const QStringList files = names(data.value("fileList"));
        QCOMPARE(files.size(), fileCount);
        for (int i = 0; i < fileCount; ++i) {
            // Checks place as well as number: on page 2 the first name has to be f40.txt, given as
            // an absolute path.
            QCOMPARE(files.at(i), folder + QStringLiteral("/f%1.txt").arg(firstFile + i, 2, 10, QLatin1Char('0')));
        }
    }

    // The reply has to match the stored text byte for byte. Only the stored text is trimmed, so a
    // line break at the end of that file does no harm, while one in the reply would fail.
    void emptyFolderMatchesTheGoldenText()
    {
        QDir().mkpath(home(QStringLiteral("empty")));
        QFile golden(QString::fromLocal8Bit(qgetenv("PAIRDESK_SOURCE_DIR")) +
                     QStringLiteral("/tests/golden/empty_listing.txt"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const CurlReply reply = m_routes->postJson("/cataloglist", listingBody(home(QStringLiteral("empty")), "0"));
        QVERIFY(reply.head.contains("Content-Type: text/json"));
        QCOMPARE(reply.body, golden.readAll().trimmed());
    }

    // The status separates the cases: a well-formed request that finds nothing gets 200 with an
    // empty body, a path outside home 403, and a body that cannot be parsed or lacks the page 500.
    void listingRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("negative page") << listingBody(home(), "-1") << 200;
        QTest::newRow("missing folder") << listingBody(home(QStringLiteral("nope")), "0") << 200;
        QTest::newRow("outside home") << listingBody(QStringLiteral("/etc"), "0") << 403;
        QTest::newRow("no json") << QByteArray("{") << 500;
        QTest::newRow("no page") << QByteArray(R"({"filePath":"All"})") << 500;
    }

    void listingRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        const CurlReply reply = m_routes->postJson("/cataloglist", body);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.body.isEmpty());
        // A refused listing must not be announced as a transfer, not even when its status is 200.
        QCOMPARE(results.size(), 0);
    }

    // Units change at powers of 1024, and from KB on there are two decimals: 1023 is still bytes,
    // 1536 / 1024 gives 1.50KB.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(1023) << "1023B";
        QTest::newRow("KiB") << qint64(1024) << "1.00KB";
        QTest::newRow("KiB and a half") << qint64(1536) << "1.50KB";
        QTest::newRow("MiB") << qint64(1048576) << "1.00MB";
        QTest::newRow("GiB") << qint64(1073741824) << "1.00GB";
    }

    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ServedFiles::formatSize(bytes), text);
    }

    // An offset at or past the end is not an error: 100001 in a file of 100000 bytes is treated
    // like 100000, giving status 200 and no bytes.
    void downloadsFromAnOffset_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<int>("skipped");
        QTest::newRow("no offset") << QString() << 0;
        QTest::newRow("offset 1") << "1" << 1;
        QTest::newRow("offset 70000") << "70000" << 70000;
        QTest::newRow("offset = size") << "100000" << 100000;
        QTest::newRow("offset > size") << "100001" << 100000;
    }

    void downloadsFromAnOffset()
    {
        QFETCH(QString, offset);
        QFETCH(int, skipped);
        const QString path = home(QStringLiteral("download.bin"));
        QVERIFY(writeFile(path, pattern(100000)));
        QJsonObject more;
        // A null text means that the field is left out of the request altogether, which is not the
        // same as sending an empty offset.
        if (!offset.isNull()) {
            more.insert(QStringLiteral("offset"), offset);
        }
        const CurlReply reply = m_routes->postJson("/downloadfile", pathBody(path, more));
        QCOMPARE(reply.status, 200);
        // tail counts bytes from 1, so an offset of 1 becomes "+2". For 100000 it becomes
        // "+100001", which prints nothing.
        const QByteArray tail =
            runTool(QStringLiteral("tail"), {QStringLiteral("-c"), QStringLiteral("+%1").arg(skipped + 1), path})
                .output;
        // The sizes are compared first because a failure then prints two numbers; the content
        // check after it only says true or false.
        QCOMPARE(reply.body.size(), tail.size());
        QVERIFY(reply.body == tail);
    }

    void truncatedFileEndsTheReply()
    {
        const QString path = home(QStringLiteral("shrinking.bin"));
        // At the limit of 4 MiB a second the 32 MiB need about 8 seconds, which leaves time to cut
        // the file in the middle of the transfer.
        QVERIFY(writeFile(path, pattern(32 * 1024 * 1024)));
        const QString received = home(QStringLiteral("received.bin"));
        QStringList arguments = {QStringLiteral("-sk"), QStringLiteral("--limit-rate"), QStringLiteral("4M"),
                                 QStringLiteral("-o"), received};
        arguments << headerArguments(PhoneRoutes::phoneHeaders());
        arguments << QStringLiteral("--data-binary") << QString::fromUtf8(pathBody(path))
                  << QStringLiteral("https://127.0.0.1:%1/downloadfile").arg(m_routes->port());
        // Started without waiting, so that the file can be changed while curl is still reading.
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        // Waits for the first bytes on disk: the file must be cut after the reply has begun, not
        // before the server opens it.
        QTRY_VERIFY(QFileInfo(received).size() > 0);
        QVERIFY(QFile::resize(path, 1000));
        QElapsedTimer elapsed;
        elapsed.start();
        // 5 seconds is less than the rest of a full transfer would take, so curl can only finish
        // in time if the server gives up on the missing bytes.
        QVERIFY(curl.waitForFinished(5000));
        // The phone must be able to tell a broken transfer from a whole file, so curl has to
        // report an error here.
        QVERIFY(curl.exitCode() != 0);
        QVERIFY(elapsed.elapsed() < 5000);
        QVERIFY(QFileInfo(received).size() < 32 * 1024 * 1024);
    }

    // The mode tells the fake video tool how to behave and matters only for the video rows. Each
    // row expects status 200, so a missing thumbnail shows only as an empty body.
    void thumbnails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("expected"); // "empty", "png", "itself"
        QTest::newRow("text") << "note.txt" << QByteArray() << false << "empty";
        QTest::newRow("image") << "picture.png" << QByteArray() << false << "png";
        // Cut to 64 bytes, the file keeps the PNG signature (8 bytes) and the header chunk (25
        // bytes) but not the picture. The reply then falls back to the file's own bytes.
        QTest::newRow("image whose pixels do not decode") << "failing.png" << QByteArray() << true << "itself";
        QTest::newRow("video") << "clip.mp4" << QByteArray("png") << false << "png";
        QTest::newRow("video, junk first") << "junk.mp4" << QByteArray("junk") << false << "png";
        QTest::newRow("video, tool fails") << "broken.mp4" << QByteArray("fail") << false << "empty";
        QTest::newRow("video, tool late") << "late.mp4" << QByteArray("sleep") << false << "empty";
    }

    void thumbnails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, mode);
        QFETCH(bool, damaged);
        QFETCH(QString, expected);
        const QString path = home(QStringLiteral("media/") + name);
        if (name.endsWith(QLatin1String(".png"))) {
            QImage image(600, 400, QImage::Format_RGB32);
            image.fill(Qt::red);
            QDir().mkpath(home(QStringLiteral("media")));
            QVERIFY(image.save(path));
            // The header stays, the pixels are cut.
            QVERIFY(!damaged || QFile::resize(path, 64));
        } else {
            // The videos hold plain text too, so a row that expects a picture can only get it from
            // the tool, not from the file.
            QVERIFY(writeFile(path, "plain words\n"));
        }
        // Set for every row, also when empty, so that no mode is left over from the row before.
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", mode);
        const CurlReply reply = m_routes->postJson("/thumbnail", pathBody(path));
        QCOMPARE(reply.status, 200);
        if (expected == QLatin1String("empty")) {
            QVERIFY(reply.body.isEmpty());
        } else if (expected == QLatin1String("itself")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(reply.body == file.readAll());
        } else {
            // Naming the format makes the decoder insist on a PNG signature at the first byte. In
            // the "junk first" row this fails unless the junk has been removed from the tool's
            // output.
            const QImage thumbnail = QImage::fromData(reply.body, "png");
            QVERIFY(!thumbnail.isNull());
            // The 600 x 400 picture has to be scaled down for this: neither side may exceed 256.
            QVERIFY(thumbnail.width() <= 256 && thumbnail.height() <= 256);
        }
    }

    // Follows the desktop's shared thumbnail cache, where other programs find a thumbnail by the
    // MD5 of the file's URI and use the stored time to see whether it is out of date.
    void videoThumbnailIsMarkedWithItsUri()
    {
        const QString path = home(QStringLiteral("media/marked.mp4"));
        QVERIFY(writeFile(path, "frames"));
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", "png");
        QCOMPARE(m_routes->postJson("/thumbnail", pathBody(path)).status, 200);
        // The encoded form matters: the hash is taken over this exact text, so any other spelling
        // of the same path would lead to a different file name.
        const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        const QString thumbnail =
            home(QStringLiteral(".cache/thumbnails/large/")) +
            QString::fromLatin1(QCryptographicHash::hash(uri.toLocal8Bit(), QCryptographicHash::Md5).toHex()) +
            QStringLiteral(".png");
        const QImage image(thumbnail, "png");
        QCOMPARE(image.text(QStringLiteral("Thumb::URI")), uri);
        // The time of the video itself in whole seconds, not the time at which the thumbnail was
        // made.
        QCOMPARE(image.text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    }

    void hashOfAFile()
    {
        const QString path = home(QStringLiteral("hashed file.bin"));
        QVERIFY(writeFile(path, pattern(5000)));
        // This route takes the path from a header and not from the body, which is empty. The path
        // is percent-encoded, and the space in the file name puts that to use.
        const CurlReply reply =
            curlHttps(m_routes->port(), "/hashtab",
                      PhoneRoutes::phoneHeaders() << QStringLiteral("name: ") + PhoneProtocol::percentEncodeUtf8(path),
                      postBody(QByteArray()));
        QCOMPARE(reply.status, 200);
        // md5sum prints 32 hex digits and then the file name, so only the first 32 characters are
        // compared.
        QCOMPARE(QJsonDocument::fromJson(reply.body).object().value("MD5").toString().toLatin1(),
                 runTool(QStringLiteral("md5sum"), {path}).output.left(32));
        // Without the header the request is incomplete and gets 400. A path outside home is a
        // different case and gets 403.
        QCOMPARE(curlHttps(m_routes->port(), "/hashtab", PhoneRoutes::phoneHeaders(), postBody(QByteArray())).status,
                 400);
        QCOMPARE(curlHttps(m_routes->port(), "/hashtab", PhoneRoutes::phoneHeaders() << "name: /etc/hostname",
                           postBody(QByteArray()))
                     .status,
                 403);
    }

    // Both files have the same name, so the second must get another name in the trash instead of
    // replacing the first.
    void deletedTwiceBothInTheTrash()
    {
        const QString path = home(QStringLiteral("twice.txt"));
        const QJsonObject file{{QStringLiteral("fileType"), QStringLiteral("file")}};
        QVERIFY(writeFile(path, "first"));
        QCOMPARE(m_routes->postJson("/deletefile", pathBody(path, file)).status, 200);
        QVERIFY(writeFile(path, "second"));
        QCOMPARE(m_routes->postJson("/deletefile", pathBody(path, file)).status, 200);
        QVERIFY(!QFileInfo::exists(path));
        // An exact count over the whole trash, which holds because this is the first test to
        // delete a file. A deletion in an earlier test would break it.
        QCOMPARE(trashInfoCount(), QStringLiteral("2"));
        const QStringList trashed =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files"))
                .entryList(QDir::Files);
        // A substring is enough, as the name given to the second file is not fixed here.
        QCOMPARE(trashed.filter(QStringLiteral("twice")).size(), 2);
    }

    void longNameGoesToTheTrashToo()
    {
        // 250 characters fit the usual limit of 255 bytes for a file name, but with the 10
        // characters of ".trashinfo" the name would reach 260. The deletion must still work.
        const QString path = home(QString(250, QLatin1Char('l')));
        QVERIFY(writeFile(path, "long"));
        const QJsonObject file{{QStringLiteral("fileType"), QStringLiteral("file")}};
        QCOMPARE(m_routes->postJson("/deletefile", pathBody(path, file)).status, 200);
        QVERIFY(!QFileInfo::exists(path));
    }

    // Status 200 does not mean that anything was done: a wrong type, a slash in the new name and
    // ".." are all answered with 200 and ignored. What counts is the check of the files
    // afterwards. An empty path stands for the home folder itself.
    void deleteAndRenameRefusals_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("more");
        QTest::addColumn<int>("status");
        const QJsonObject folderType{{QStringLiteral("fileType"), QStringLiteral("folder")}};
        const QJsonObject fileType{{QStringLiteral("fileType"), QStringLiteral("file")}};
        QTest::newRow("delete, type mismatch") << "/deletefile"
                                               << "keep.txt" << folderType << 200;
        // By its text the path lies within home, but the link leads out of it. The 403 shows that
        // links are resolved before the bounds are checked.
        QTest::newRow("delete, through a link outside") << "/deletefile"
                                                        << "outlink/victim.txt" << fileType << 403;
        QTest::newRow("delete home") << "/deletefile"
                                     << "" << folderType << 403;
        QTest::newRow("rename onto a taken name")
            << "/renamefile"
            << "keep.txt" << QJsonObject{{QStringLiteral("newName"), QStringLiteral("other.txt")}} << 500;
        QTest::newRow("rename with a slash")
            << "/renamefile"
            << "keep.txt" << QJsonObject{{QStringLiteral("newName"), QStringLiteral("a/b")}} << 200;
        QTest::newRow("rename to ..") << "/renamefile"
                                      << "keep.txt" << QJsonObject{{QStringLiteral("newName"), QStringLiteral("..")}}
                                      << 200;
        QTest::newRow("rename through a link outside")
            << "/renamefile"
            << "outlink/victim.txt" << QJsonObject{{QStringLiteral("newName"), QStringLiteral("moved.txt")}} << 403;
    }

    void deleteAndRenameRefusals()
    {
        QFETCH(QString, route);
        QFETCH(QString, path);
        QFETCH(QJsonObject, more);
        QFETCH(int, status);
        // Written anew for each row, so that damage done by one row does not carry over to the
        // next.
        QVERIFY(writeFile(home(QStringLiteral("keep.txt")), "keep"));
        QVERIFY(writeFile(home(QStringLiteral("other.txt")), "other"));
        QTemporaryDir outside(QStringLiteral("/tmp/outside-XXXXXX"));
        QVERIFY(writeFile(outside.path() + QStringLiteral("/victim.txt"), "victim"));
        // The link from the previous row points to a temporary folder that is already gone, and
        // QFile::link() fails on a name that is taken.
        QFile::remove(home(QStringLiteral("outlink")));
        QVERIFY(QFile::link(outside.path(), home(QStringLiteral("outlink"))));

        const CurlReply reply = m_routes->postJson(route, pathBody(path.isEmpty() ? home() : home(path), more));

        QCOMPARE(reply.status, status);
        // 4 and 5 are the lengths of "keep" and "other". A rename that replaced other.txt would
        // leave it with 4 bytes, and a missing file has size 0.
        QCOMPARE(QFile(home(QStringLiteral("keep.txt"))).size(), qint64(4));
        QCOMPARE(QFile(home(QStringLiteral("other.txt"))).size(), qint64(5));
        QVERIFY(QFileInfo::exists(outside.path() + QStringLiteral("/victim.txt")));
    }

    // The request carries only a bare name, so the new file has to appear next to the old one in
    // sub and not in the home folder.
    void renameKeepsTheFolder()
    {
        QVERIFY(writeFile(home(QStringLiteral("sub/old.txt")), "data"));
        const CurlReply reply =
            m_routes->postJson("/renamefile", pathBody(home(QStringLiteral("sub/old.txt")),
                                                       {{QStringLiteral("newName"), QStringLiteral("new.txt")}}));
        QCOMPARE(reply.status, 200);
        QVERIFY(QFileInfo::exists(home(QStringLiteral("sub/new.txt"))));
    }

    // Goes through the whole life of a permission: refused without an answer, granted after a yes,
    // and refused again once the yes is too old.
    void otherAccountNeedsARecentYes()
    {
        setAccountPairing(true);
        for (const char* route : kFileRoutes) {
            // All routes get the same listing body. /hashtab would answer 400 to a request without
            // its name header, so the 500 shows that access is checked before the arguments.
            QCOMPARE(m_routes->postJson(QLatin1String(route), listingBody(QStringLiteral("All"), "0")).status, 500);
        }
        QProcess apply;
        // The body is thrown away and only the status code is printed, so the whole output can be
        // compared with "200".
        QStringList arguments = {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-w"), QStringLiteral("%{http_code}")};
        arguments << headerArguments(PhoneRoutes::phoneHeaders());
        // Runs in the background because the request stays open until the question is answered,
        // and the answer has to come from this same test.
        apply.start(QStringLiteral("curl"),
                    arguments << QStringLiteral("https://127.0.0.1:%1/applyauth").arg(m_routes->port()));
        // The check runs again after it first holds, when the question may be closed: answer it once.
        bool answered = false;
        const auto answerOnce = [&] {
            return answered = answered || m_routes->host().userQuestions().answer(UserQuestions::Access, true);
        };
        // answer() yields false as long as no question is open, so this repeats until the request
        // has arrived and the yes is taken.
        QTRY_VERIFY(answerOnce());
        QVERIFY(apply.waitForFinished(20000));
        QCOMPARE(apply.readAllStandardOutput(), QByteArray("200"));
        // The tests set this clock by hand, so the age of the answer can be tried without waiting.
        const qint64 answeredAt = m_routes->now;

        const QByteArray all = listingBody(QStringLiteral("All"), "0");
        QCOMPARE(m_routes->postJson("/cataloglist", all).status, 200);
        // The limit itself still counts as recent: an age of 1800 is accepted, 1801 is refused.
        m_routes->now = answeredAt + 1800;
        QCOMPARE(m_routes->postJson("/cataloglist", all).status, 200);
        m_routes->now = answeredAt + 1801;
        QCOMPARE(m_routes->postJson("/cataloglist", all).status, 500);
        // Clock and pairing are shared by the whole class, so both go back to what they were.
        m_routes->now = answeredAt;
        setAccountPairing(false);
    }

private:
    // Lives from initTestCase() to cleanupTestCase(). The server's clock and the user's questions
    // are reached through it as well.
    std::unique_ptr<PhoneRoutes> m_routes;
};

QTEST_MAIN(TestFileRoutes)
#include "tst_file_routes.moc"
