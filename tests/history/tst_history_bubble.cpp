// The history bubble: its time label, sizes and rectangles, the thumbnails of pictures and videos, the picture ring,
// pause, continue and resend against the fake daemon and the record file, its menus, links, copy, "Save as" and
// the drop into a folder.
#include "clientsettings.h"
#include "craftedpicturerow.h"
#include "craftedthumbnail.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "largethumbnail.h"
#include "logcapture.h"
#include "nextmodal.h"
#include "processmemory.h"
#include "utils.h"
#include "videothumbnailjob.h"

#include "history/bubblepicture.h"
#include "history/pictureprogressbarwidget.h"
#include "history/qnchatmessage.h"
#include "qelu_file_manager/hosthooks.h"
#include "zarn/testhooks.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using Bubble = QNChatMessage;

// Width that bubbleOf() gives its bubbles. The right-hand rectangles are measured back from it: a
// file card 322 wide has its right frame begin at x = 500 - 322 = 178.
constexpr int kWidth = 500;

// Types path into a file dialog's name box, as the user does: selectFile() leaves the box alone while it has the
// focus, which it gets once the dialog's window is activated.
void typeFileName(QFileDialog* dialog, const QString& path)
{
    // The object name is the one Qt's own widget dialog gives its name box, so this depends on the
    // dialog not being a native one. A failed QVERIFY leaves this helper but not the test that
    // called it.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
}

// init() deletes this folder with all its contents before each test, so the tests must run with a
// home directory that may be emptied.
QString thumbnailFolder()
{
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/large");
}

// daemonAndRecords() deletes and recreates this file under the home directory, so it must not be a
// database someone still needs.
QString recordDatabase()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

// Expected sizes are computed from this font's metrics, so it has to be the font the bubble
// measures with. If the two differ, the width searches and the line heights no longer match the
// layout.
QFont bubbleFont()
{
    return Utils::getFont(14, QFont::Normal);
}

// The width is fixed before the test asks for a layout, because the rectangles of the right side
// depend on it. The bubble has no parent, so the returned pointer is its sole owner.
std::unique_ptr<Bubble> bubbleOf(Bubble::Msg_Type kind)
{
    auto bubble = std::make_unique<Bubble>();
    bubble->setFixedWidth(kWidth);
    bubble->m_msgType = kind;
    return bubble;
}

// The size is that of the stored pixels, before the transformation: 1000x100 with a quarter turn
// is meant to be seen as 100x1000. Returns false when the writer fails, so callers wrap it in
// QVERIFY.
bool savePicture(const QString& path, const QSize& size, const char* format = "png",
                 QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QImageWriter writer(path, format);
    writer.setTransformation(transformation);
    return writer.write(image);
}

bool saveSvg(const QString& path, const QSize& size)
{
    QFile file(path);
    // Both places marked %1 take the width and both marked %2 the height, so the rectangle fills
    // the whole drawing.
    const QByteArray text = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                                           "<rect width=\"%1\" height=\"%2\" fill=\"#2a7\"/></svg>")
                                .arg(size.width())
                                .arg(size.height())
                                .toUtf8();
    // A short write counts as a failure too. The bytes are flushed when the file object closes at
    // the end of the function.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A file that cannot be opened reads as empty. Callers compare with non-empty contents, so a
// missing file cannot pass for a good one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A text of letters whose width in the bubble's font meets wanted; empty when none of the tried ones does.
QString textWhere(const std::function<bool(qreal)>& wanted)
{
    const QFontMetricsF metrics(bubbleFont());
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789.WMil");
    // Letter widths depend on the installed font, so a fitting text is searched for instead of
    // written down. The two wide and two narrow letters at the end repeat or extend the set; 41 x
    // 41 pairs with 79 x 8 lengths give a little over a million texts at worst.
    for (const QChar first : letters) {
        for (const QChar second : letters) {
            for (int firsts = 1; firsts < 80; ++firsts) {
                for (int seconds = 0; seconds < 8; ++seconds) {
                    const QString text = QString(firsts, first) + QString(seconds, second);
                    // The predicate gets the advance with its fraction, so a caller can tell 186.0
                    // from 186.4.
                    if (wanted(metrics.horizontalAdvance(text))) {
                        return text;
                    }
                }
            }
        }
    }
    // Callers must check for this empty result first: fontRect() has a size of its own for an
    // empty text, and the comparison after it would then mislead.
    return QString();
}

// A text whose width, cut to an int, is pixels.
QString textOfWidth(int pixels)
{
    // Advances of 240.0 and 240.9 both count as 240 here.
    return textWhere([pixels](qreal width) { return int(width) == pixels; });
}

// QRect made from two points includes both of them: corners(76, 10, 261, 29) is 186 wide and 20
// high.
QRect corners(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Runs action while a popup menu of the application is up: the texts of its actions; then it triggers the action
// named trigger (if any) and closes the menu.
QStringList menuTexts(const std::function<void()>& action, const QString& trigger = QString())
{
    QStringList texts;
    whileNextModal<QMenu>(action, [&](QMenu* menu) {
        QAction* chosen = nullptr;
        for (QAction* item : menu->actions()) {
            texts << item->text();
            if (item->text() == trigger) {
                chosen = item;
            }
        }
        // The menu is closed before the chosen action is triggered, so the action's slots run with
        // the popup already gone. If the trigger text matches no item, the menu is just closed.
        menu->close();
        if (chosen) {
            chosen->trigger();
        }
    });
    return texts;
}

// Stands in for the desktop's opener. QDesktopServices calls the handler by slot name through the
// meta-object, so open() must stay a slot of a Q_OBJECT class and keep the name that
// setUrlHandler() is given.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

// The tests share one temporary folder, one log capture and, once a test has asked for it, one
// fake daemon. The folder is not emptied between tests, so a test that needs a file to be absent
// or unread has to pick a name of its own. Most tests set the bubble's members directly, emit its
// signals as the buttons would, and then read the members back.
class TestHistoryBubble : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started by the first daemonAndRecords() call and kept for the later ones. Tests that need no
    // daemon do not touch it, and must not call daemonGot(), which dereferences it.
    std::optional<FakeDaemon> m_daemon;
    // Filled at the end of initTestCase(). Lines pile up over the run, so a test that cares about
    // its own lines notes the count first and looks at mid(before).
    std::optional<LogCapture> m_log;

    // Joins the name to the folder and checks nothing, so it serves just as well for files that
    // are meant to be missing.
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // The fake daemon and a record file with the rows (TaskId, Type, Info, Status).
    bool daemonAndRecords(const QStringList& rows)
    {
        // The daemon survives from one test to the next. If its start fails, the object stays, so
        // a later call skips the start and goes on to the records.
        if (!m_daemon) {
            m_daemon.emplace();
            if (!m_daemon->start()) {
                return false;
            }
        }
        // Drops the calls of an earlier test; daemonGot() searches the whole list and would
        // otherwise accept an old one.
        m_daemon->clear();
        // Begins with an empty record file, so that the fixed task ids such as 7 cannot meet rows
        // of an earlier test.
        QFile::remove(recordDatabase());
        if (!QDir().mkpath(QFileInfo(recordDatabase()).path()) || !createPairdeskRecordTable(recordDatabase())) {
            return false;
        }
        // The inserts are gathered into one text and run together. A row is inserted as it stands,
        // so it must be four SQL values with their quotes, for example
        // '7','FILES','/data/batch','SENDING'; time, percent and sender are filled in here.
        QString sql;
        for (const QString& row : rows) {
            sql += QStringLiteral("INSERT INTO pairdesk_record(TaskId,Type,Info,Status,Time,Percent,Sender) "
                                  "VALUES(%1,'2024-01-01 00:00:00',0,'');")
                       .arg(row);
        }
        // The table name is state of the shared Utils object; the bubbles' record updates are
        // checked in the table created above.
        Utils::instance()->setTableName(QStringLiteral("pairdesk_record"));
        // Inserts print nothing, so an empty answer is a success and a null one is the sign of
        // failure.
        return !sqlite3Output(recordDatabase(), sql).isNull();
    }

    // Reads one field straight from the record file, independent of the bubble's own members.
    // Tests poll it with QTRY_COMPARE after an action, as the record may change after the signal
    // has returned. Column and id go into the SQL unescaped, so pass constants.
    QString recordOf(const QString& column, const QString& taskId)
    {
        return sqlite3Output(recordDatabase(),
                             QStringLiteral("select %1 from pairdesk_record where TaskId='%2'").arg(column, taskId));
    }

    // Waits up to five seconds with the event loop running and returns true as soon as a call
    // since the last clear() has this name and exactly these arguments in this order. Other calls
    // before or after it are ignored, and a call made twice is not noticed.
    bool daemonGot(const QString& member, const QVariantList& arguments)
    {
        return QTest::qWaitFor(
            [&] {
                for (const FakeDaemon::Call& call : m_daemon->calls()) {
                    if (call.member == member && call.arguments == arguments) {
                        return true;
                    }
                }
                return false;
            },
            5000);
    }

    // Loads new client settings that name the fake tool and this time limit. They stay in force
    // for the tests that follow, until the next call. PAIRDESK_BUILD_DIR must be set, or the
    // tool's path begins at the root directory.
    static void useVideoToolLimit(int ms)
    {
        const QString tool = QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
                             QStringLiteral("/tests/fakes/fake_video_tool/fake_video_tool");
        ClientSettings::load(writeClientSettings(
            QStringLiteral("[paths]\nvideoThumbnailTool=%1\n[timers]\nthumbnailToolTimeoutMs=%2").arg(tool).arg(ms)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Has to come before the first measuring: the text searches and the bubble's layout both
        // depend on which font is found.
        Utils::addSharedFont();
        // Long enough for the fake tool on a loaded machine; the test of the limit shortens it.
        useVideoToolLimit(20000);
        m_log.emplace();
    }

    void init()
    {
        // Removing a folder that does not exist succeeds, so this also works on the first run and
        // after a test that took the whole thumbnails folder away. Without it a thumbnail of an
        // earlier test could be taken for a fresh one.
        QVERIFY(QDir(thumbnailFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(thumbnailFolder()));
    }

    // By calendar day: the clock early, at noon and late in the day, against rows of today, yesterday, three and ten
    // days back, each at the day's first and last minute.
    void timeLabel_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("recorded");
        QTest::addColumn<QString>("expected");
        // A fixed Wednesday, so the expected names and dates do not depend on the day the tests
        // run.
        const QDate today(2024, 5, 15);
        for (const QTime& clock : {QTime(0, 1), QTime(12, 0), QTime(23, 59)}) {
            const QDateTime now(today, clock);
            for (const int daysBack : {0, 1, 3, 10}) {
                for (const QTime& at : {QTime(0, 0), QTime(23, 59)}) {
                    const QDateTime recorded(today.addDays(-daysBack), at);
                    // With the clock at 00:01 or 12:00, today's 23:59 still lies ahead. Those two
                    // combinations are left out here, as the "future" row covers that case; 22 of
                    // the 24 remain.
                    if (recorded > now) {
                        continue;
                    }
                    const QString name = QStringLiteral("%1, %2 days back at %3")
                                             .arg(clock.toString(QStringLiteral("hh:mm")))
                                             .arg(daysBack)
                                             .arg(at.toString(QStringLiteral("hh:mm")));
                    QString expected;
                    switch (daysBack) {
                    case 0:
                        expected = at.toString(QStringLiteral("hh:mm"));
                        break;
                    // The calendar day decides, not the hours passed: at 00:01 a row of 23:59 is
                    // two minutes old and still "Yesterday", while at 23:59 a row of 00:00 the
                    // same day shows its time alone.
                    case 1:
                        expected = QStringLiteral("Yesterday ") + at.toString(QStringLiteral("hh:mm"));
                        break;
                    // Three days before Wednesday the 15th is Sunday the 12th, which is named by
                    // its weekday.
                    case 3:
                        expected = recorded.toString(QStringLiteral("dddd hh:mm"));
                        break;
                    default:
                        expected = recorded.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
                    }
                    QTest::newRow(qPrintable(name)) << now << recorded << expected;
                }
            }
        }
        // The boundary of the weekday form: seven days back falls on the same weekday as today, so
        // its name would be ambiguous and the date is expected.
        QTest::newRow("a week back") << QDateTime(today, QTime(12, 0)) << QDateTime(today.addDays(-7), QTime(12, 0))
                                     << QStringLiteral("2024-05-08 12:00");
        // A row later than the clock gets the bare time, even when it falls on the next day.
        QTest::newRow("future") << QDateTime(today, QTime(12, 0)) << QDateTime(today.addDays(1), QTime(9, 30))
                                << QStringLiteral("09:30");
    }

    void timeLabel()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, recorded);
        QFETCH(QString, expected);
        auto bubble = bubbleOf(Bubble::Msg_Time);
        // The lambda refers to now by reference. That holds because now is declared before the
        // bubble and is therefore destroyed after it.
        bubble->setClock([&] { return now.toSecsSinceEpoch(); });
        // The bubble takes the time as a text of Unix seconds and keeps that text unchanged in
        // m_time, next to the label it makes from it.
        const QString recordedText = QString::number(recorded.toSecsSinceEpoch());
        bubble->setText(QStringLiteral("t"), recordedText, QSize(), Bubble::User_Time);
        QCOMPARE(bubble->m_timeText, expected);
        QCOMPARE(bubble->m_time, recordedText);
        QCOMPARE(bubble->m_userType, Bubble::User_Time);
    }

    void textSizes()
    {
        const QFontMetricsF metrics(bubbleFont());
        const int lineHeight = int(metrics.height());
        auto bubble = bubbleOf(Bubble::Msg_Text);
        // An empty text leaves the bare surround: 82 = 16 + 66 across and 38 down. The sizes below
        // add the text to these.
        QCOMPARE(bubble->fontRect(QString()), QSize(82, 38));

        // 240 is the widest text that stays on one line: 240 + 16 + 66 = 322.
        const QString oneLine = textOfWidth(240);
        QVERIFY(!oneLine.isEmpty());
        QCOMPARE(bubble->fontRect(oneLine), QSize(322, lineHeight + 38));
        QCOMPARE(bubble->m_msg, oneLine);
        // One pixel more wraps to a second line. The width stays at 322, so the row grows by one
        // line height.
        const QString twoLines = textOfWidth(241);
        QVERIFY(!twoLines.isEmpty());
        QCOMPARE(bubble->fontRect(twoLines), QSize(322, 2 * lineHeight + 38));

        // The empty line in the middle takes up height as well, so at least three lines are
        // expected; the width follows the wider of the two letters.
        const QSize parts = bubble->fontRect(QStringLiteral("a\n\nb"));
        QVERIFY(parts.height() >= 3 * lineHeight + 38);
        QCOMPARE(parts.width(), int(qMax(metrics.horizontalAdvance(QStringLiteral("a")),
                                         metrics.horizontalAdvance(QStringLiteral("b")))) +
                                    16 + 66);
        // Wrapping and line breaks add up: two lines from the wrapped part and one for "b". The
        // width remains at the limit of 256 + 66 = 322.
        const QSize wide = bubble->fontRect(twoLines + QStringLiteral("\nb"));
        QCOMPARE(wide, QSize(256 + 66, 3 * lineHeight + 38));
    }

    void cardSizes()
    {
        // The name has 186 pixels of room, x from 76 to 261. This text fills it exactly and must
        // stay on one line.
        const QString fits = textWhere([](qreal width) { return width == 186.0; });
        // Just over the room by less than a pixel. Cut to an int, 186.5 would be 186 and seem to
        // fit, so this catches a comparison made after the cut.
        const QString overflows = textWhere([](qreal width) { return width > 186.0 && width < 187.0; });
        QVERIFY(!fits.isEmpty() && !overflows.isEmpty());
        auto file = bubbleOf(Bubble::Msg_File);
        QCOMPARE(file->fontRect(m_dir.filePath(fits)), QSize(322, 118));
        QCOMPARE(file->m_textLeftRect, corners(76, 10, 261, 29));
        // A second line of the name adds 20 to the height, 118 to 138, and the name's rectangle
        // grows from 20 to 40 high.
        QCOMPARE(file->fontRect(m_dir.filePath(overflows)), QSize(322, 138));
        QCOMPARE(file->m_textRightRect, corners(kWidth - 312, 10, kWidth - 127, 49));
        auto video = bubbleOf(Bubble::Msg_Video);
        QCOMPARE(video->fontRect(m_dir.filePath(QStringLiteral("a.mp4"))), QSize(322, 118));
        // A batch card has the two-line height even when its name is a single letter.
        auto batch = bubbleOf(Bubble::Msg_Batch);
        QCOMPARE(batch->fontRect(m_dir.filePath(QStringLiteral("a"))), QSize(322, 138));
        QCOMPARE(batch->m_textLeftRect, corners(76, 10, 261, 49));
    }

    void pictureSizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("transformation");
        QTest::addColumn<QSize>("shown");
        // The longer edge is shown at 132 and the shorter at no less than a third of it: 132 / 3 =
        // 44. A plain scaling of 1000x100 would be just 13 high, so the sides are cut off instead.
        QTest::newRow("wide, cut") << QSize(1000, 100) << 0 << QSize(132, 44);
        QTest::newRow("tall, cut") << QSize(100, 1000) << 0 << QSize(44, 132);
        QTest::newRow("three to one") << QSize(300, 100) << 0 << QSize(132, 44);
        // Small pictures are scaled up to the same edge: 40 x 132 / 50 = 105.6, cut to 105.
        QTest::newRow("small, enlarged") << QSize(50, 40) << 0 << QSize(132, 105);
        // The orientation tag is applied before the sizing: 1000x100 turned by 90 degrees counts
        // as 100x1000 and comes out 44 wide and 132 high.
        QTest::newRow("turned by its tag")
            << QSize(1000, 100) << int(QImageIOHandler::TransformationRotate90) << QSize(44, 132);
    }

    void pictureSizes()
    {
        QFETCH(QSize, picture);
        QFETCH(int, transformation);
        QFETCH(QSize, shown);
        // Size and transformation are part of the name because 1000x100 occurs in two rows, which
        // would otherwise share a file and its cached picture.
        const QString path =
            file(QStringLiteral("p%1x%2-%3.jpg").arg(picture.width()).arg(picture.height()).arg(transformation));
        QVERIFY(savePicture(path, picture, "jpeg", QImageIOHandler::Transformations(transformation)));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        bubble->fontRect(path);
        QTRY_COMPARE(bubble->m_thumbPixmap.size(), shown);
        // A picture row adds 102 across and 20 down: 132x44 gives 234x64.
        QCOMPARE(bubble->fontRect(path), shown + QSize(102, 20));
        QCOMPARE(bubble->m_pictureProgress->size(), shown);
        // Again from the cache, after a resize.
        bubble->setFixedWidth(kWidth + 100);
        // The wider bubble moves the right frame but leaves the picture and the row's size as they
        // were.
        QCOMPARE(bubble->fontRect(path), shown + QSize(102, 20));
        QCOMPARE(bubble->m_frameRightRect.size(), shown);
    }

    // The row shows a square stand-in at once; the picture, decoded off the GUI thread, replaces it and the row asks to
    // be sized anew.
    void pictureComesAfterItsStandIn()
    {
        const QString path = file(QStringLiteral("stand-in.png"));
        QVERIFY(savePicture(path, QSize(300, 200)));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        // The spy is connected before fontRect() starts the decoding, so the signal cannot be
        // missed.
        QSignalSpy resized(bubble.get(), &Bubble::sig_pictureResized);
        QCOMPARE(bubble->fontRect(path), QSize(132 + 102, 132 + 20));
        const QPixmap standIn = BubblePicture::standIn(BubblePicture::kStandInSize);
        // Equal cache keys mean the very same shared pixmap, which is stricter than two pictures
        // that look alike.
        QCOMPARE(bubble->m_thumbPixmap.cacheKey(), standIn.cacheKey());
        QTRY_COMPARE(resized.size(), 1);
        // 300x200 fits into 132 as 132x88, since 200 x 132 / 300 = 88.
        QCOMPARE(bubble->m_thumbPixmap.size(), QSize(132, 88));
        // The middle of the shown picture. PNG loses nothing and the picture has a single colour,
        // so an exact comparison holds even after scaling.
        QCOMPARE(QColor(bubble->m_thumbPixmap.toImage().pixel(66, 44)), QColor(Qt::darkCyan));
        QCOMPARE(bubble->fontRect(path), QSize(132 + 102, 88 + 20));
    }

    // The row never reads its file on the GUI thread, not even its header: it is laid out although the file cannot be
    // read (a pipe without a writer, where a read waits for ever), and ends showing the icon of its type.
    void pictureIsNotReadOnTheGuiThread()
    {
        const QString pipe = file(QStringLiteral("pipe.png"));
        // Opening a pipe for reading blocks until someone opens it for writing. Should the layout
        // read the file on the GUI thread, fontRect() below would hang instead of returning.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Same file name in another folder, so that both rows resolve to the icon of the same
        // type.
        const QString unreadable = file(QStringLiteral("unreadable/pipe.png"));
        QVERIFY(writeFile(unreadable, "not a picture at all\n"));
        auto reference = bubbleOf(Bubble::Msg_Picture);
        reference->fontRect(unreadable);
        QTRY_VERIFY(reference->m_thumbPixmap.cacheKey() !=
                    BubblePicture::standIn(BubblePicture::kStandInSize).cacheKey());
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        QCOMPARE(bubble->fontRect(pipe), QSize(132 + 102, 132 + 20));
        // The two rows hold separate pixmaps, so the pixels are compared and not the cache keys.
        QTRY_COMPARE(bubble->m_thumbPixmap.toImage(), reference->m_thumbPixmap.toImage());
    }

    // A resize lays the row out again and decodes nothing: the row keeps its picture even when the file changed.
    void resizeDecodesNothing()
    {
        const QString path = file(QStringLiteral("resized.png"));
        QVERIFY(savePicture(path, QSize(300, 200)));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        bubble->fontRect(path);
        // The first picture must be in place before the file is overwritten, or the decoder could
        // pick up the second one.
        QTRY_VERIFY(bubble->m_thumbPixmap.cacheKey() != BubblePicture::standIn(BubblePicture::kStandInSize).cacheKey());
        const qint64 shown = bubble->m_thumbPixmap.cacheKey();
        // Decoded again, this 100x400 file would show as 44x132, clearly different from the 132x88
        // expected below.
        QVERIFY(savePicture(path, QSize(100, 400)));
        bubble->setFixedWidth(kWidth + 100);
        QCOMPARE(bubble->fontRect(path), QSize(132 + 102, 88 + 20));
        // Nothing signals that no decoding took place, so a wrongly started one is given time to
        // replace the pixmap before the key is compared.
        QTest::qWait(200);
        QCOMPARE(bubble->m_thumbPixmap.cacheKey(), shown);
        QCOMPARE(bubble->m_frameRightRect.size(), QSize(132, 88));
    }

    // A file that the bounded decoder cannot read shows the large thumbnail found for it, and asks for its row to be
    // sized anew.
    void pictureWithoutHeaderSize()
    {
        const QString path = file(QStringLiteral("unreadable.png"));
        QVERIFY(writeFile(path, "not a picture at all\n"));
        // Twice as wide as high and of another colour than the other pictures, so both the size
        // 132x66 and the red pixel below show that the thumbnail was used.
        QImage thumbnail(256, 128, QImage::Format_RGB32);
        thumbnail.fill(Qt::darkRed);
        QVERIFY(LargeThumbnail::write(path, thumbnail));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        QSignalSpy resized(bubble.get(), &Bubble::sig_pictureResized);
        QCOMPARE(bubble->fontRect(path), QSize(132 + 102, 132 + 20));
        QVERIFY(resized.wait(5000));
        QCOMPARE(bubble->m_thumbPixmap.size(), QSize(132, 66));
        QCOMPARE(QColor(bubble->m_thumbPixmap.toImage().pixel(66, 33)), QColor(Qt::darkRed));
        QCOMPARE(bubble->fontRect(path), QSize(132 + 102, 66 + 20));
        QCOMPARE(bubble->m_pictureProgress->size(), QSize(132, 66));
    }

    void missingPicture()
    {
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        QCOMPARE(bubble->fontRect(file(QStringLiteral("gone.png"))), QSize(234, 152));
        QVERIFY(m_log->contains(QStringLiteral("本地不存在该图片")));
        QCOMPARE(bubble->m_thumbPixmap.size(), QSize(132, 132));
    }

    void picturesPastTheBound_data() { CraftedPictureRow::addRows(); }

    // A crafted picture whose decoding would take far more memory or time than the bound ends showing the icon of its
    // type, as a file that gives no picture does, or its picture scaled; a normal picture is shown scaled. Either in
    // time and with the memory of the plug-in and of its decoding helper far below what the decoding would take.
    void picturesPastTheBound()
    {
        const CraftedPictureRow row(m_dir.path());
        QVERIFY(row.written());
        // A file of the same name but unreadable, in a folder of its own: its row ends with the
        // type's icon, by which a refused picture is recognised below.
        const QString unreadable = file(QStringLiteral("unreadable/") + QFileInfo(row.path()).fileName());
        QVERIFY(QDir().mkpath(QFileInfo(unreadable).path()));
        QVERIFY(writeFile(unreadable, "not a picture at all\n"));
        auto reference = bubbleOf(Bubble::Msg_Picture);
        reference->fontRect(unreadable);
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        QTRY_VERIFY(reference->m_thumbPixmap.cacheKey() !=
                    BubblePicture::standIn(BubblePicture::kStandInSize).cacheKey());
        // Created after the reference row is finished and right before the row under test starts,
        // so the reference's decoding stays out of the measured stretch.
        const DecodeLimits limits(row.decodeLimitMs());

        bubble->fontRect(row.path());

        const qint64 standIn = bubble->m_thumbPixmap.cacheKey();
        QTRY_VERIFY_WITH_TIMEOUT(bubble->m_thumbPixmap.cacheKey() != standIn, limits.mostMs());
        QVERIFY2(limits.passed().isEmpty(), qPrintable(limits.passed()));
        // The pixels of the type's icon mean that the decoder refused the file. Rows marked
        // mustShow() fail in that case; the others may end either way.
        const bool refused = bubble->m_thumbPixmap.toImage() == reference->m_thumbPixmap.toImage();
        QVERIFY(!(row.mustShow() && refused));
        if (!refused) {
            QCOMPARE(std::max(bubble->m_thumbPixmap.width(), bubble->m_thumbPixmap.height()), 132);
        }
        QVERIFY(QFile::remove(row.path()));
    }

    void rectangles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<QRect>>("expected"); // frame left, frame right, text left, text right
        const QFontMetricsF metrics(bubbleFont());
        // The row size of "hello" built as in textSizes(): the advance plus 16 + 66 and the line
        // height plus 38.
        const int sw = int(metrics.horizontalAdvance(QStringLiteral("hello"))) + 82;
        const int sh = int(metrics.height()) + 38;
        const int w = kWidth;
        // The right frame mirrors the left one in the width: x = 66 becomes 499 - 66 = 433, which
        // is w - 67. On both sides the text begins 8 from the left edge of its frame and 9 from
        // its top.
        QTest::newRow("text") << int(Bubble::Msg_Text)
                              << QList<QRect>{corners(66, 0, sw - 1, sh - 21), corners(w - sw, 0, w - 67, sh - 21),
                                              corners(74, 9, sw - 1, sh - 30), corners(w - sw + 8, 9, w - 67, sh - 30)};
        // The row is 234x64 for a picture of 132x44: the left frame runs from 74 to 205 and the
        // right one from 294 to 425, both 132 wide. A picture has no text, so those rectangles
        // stay null.
        QTest::newRow("picture") << int(Bubble::Msg_Picture)
                                 << QList<QRect>{corners(74, 0, 234 - 29, 64 - 21),
                                                 corners(w - 234 + 28, 0, w - 75, 64 - 21), QRect(), QRect()};
        // The card is 256 wide and 100 high on either side, x from 66 to 321 or from 178 to 433;
        // the name's rectangle lies 10 inside it.
        QTest::newRow("file") << int(Bubble::Msg_File)
                              << QList<QRect>{corners(66, 0, 321, 118 - 19), corners(w - 322, 0, w - 67, 118 - 19),
                                              corners(76, 10, 261, 29), corners(w - 312, 10, w - 127, 29)};
        QTest::newRow("batch") << int(Bubble::Msg_Batch)
                               << QList<QRect>{corners(66, 0, 321, 138 - 19), corners(w - 322, 0, w - 67, 138 - 19),
                                               corners(76, 10, 261, 49), corners(w - 312, 10, w - 127, 49)};
        // A time row has neither frame nor text rectangle; the places of icons and tails are still
        // checked for it.
        QTest::newRow("time") << int(Bubble::Msg_Time) << QList<QRect>{QRect(), QRect(), QRect(), QRect()};
    }

    void rectangles()
    {
        QFETCH(int, kind);
        QFETCH(QList<QRect>, expected);
        const QString picture = file(QStringLiteral("wide.png"));
        QVERIFY(savePicture(picture, QSize(1000, 100)));
        auto bubble = bubbleOf(Bubble::Msg_Type(kind));
        // Just the picture needs a real file here. The path a.txt is not created by this test, as
        // the other kinds are laid out from the name alone.
        const QString content = kind == Bubble::Msg_Text      ? QStringLiteral("hello")
                                : kind == Bubble::Msg_Picture ? picture
                                                              : file(QStringLiteral("a.txt"));
        const QSize size = bubble->fontRect(content);
        if (kind == Bubble::Msg_Picture) {
            // Laid out again for the picture's own size once it is decoded.
            QTRY_COMPARE(bubble->m_thumbPixmap.size(), QSize(132, 44));
        }
        // Icons are 36x36 and mirrored: 20 to 55 on the left, 444 to 479 on the right. The tails,
        // 5 wide, end directly beside a frame that begins at 66 or ends at 433.
        QCOMPARE(bubble->m_iconLeftRect, corners(20, 0, 55, 35));
        QCOMPARE(bubble->m_iconRightRect, corners(kWidth - 56, 0, kWidth - 21, 35));
        QCOMPARE(bubble->m_tailLeftRect, corners(61, 18, 65, 29));
        QCOMPARE(bubble->m_tailRightRect, corners(kWidth - 66, 18, kWidth - 62, 29));
        QCOMPARE(bubble->m_frameLeftRect, expected.at(0));
        QCOMPARE(bubble->m_frameRightRect, expected.at(1));
        QCOMPARE(bubble->m_textLeftRect, expected.at(2));
        QCOMPARE(bubble->m_textRightRect, expected.at(3));
        if (kind == Bubble::Msg_Time) {
            QCOMPARE(size, QSize(kWidth, 40));
        }
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Always with a unit; bytes are whole.
        QTest::newRow("0") << qint64(0) << "0 Bytes";
        // A negative count is treated like zero and does not show a minus sign.
        QTest::newRow("negative") << qint64(-5) << "0 Bytes";
        QTest::newRow("5") << qint64(5) << "5 Bytes";
        // The last value below the step: units change at multiples of 1024, and from KB on the
        // number has two decimals.
        QTest::newRow("1023") << qint64(1023) << "1023 Bytes";
        QTest::newRow("1024") << qint64(1024) << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << "1.50 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
        // The multiplication is done in 64 bits; 3 x 1073741824 does not fit into a 32-bit int.
        QTest::newRow("3 GB") << qint64(3) * 1073741824 << "3.00 GB";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Bubble::getFileSizeText(bytes), text);
    }

    void iconNames()
    {
        QCOMPARE(Bubble::getIconName(QStringLiteral("a.png")), QStringLiteral("image-png"));
        QCOMPARE(Bubble::getIconName(QStringLiteral("a.pdf")), QStringLiteral("application-pdf"));
        // Without an extension there is no icon name, so callers have to cope with an empty text.
        QCOMPARE(Bubble::getIconName(QStringLiteral("noextension")), QString());
    }

    void pictureThumbnails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("thumbnail");
        // The largest picture that is stored unscaled. One pixel more, in the next row, is reduced
        // to an edge of 256: 100 x 256 / 257 = 99.6, cut to 99.
        QTest::newRow("256 at full size") << "full.png" << QSize(256, 256) << QSize(256, 256);
        QTest::newRow("257 reduced") << "wide.png" << QSize(257, 100) << QSize(256, 99);
        // A vector drawing is rendered at the full edge of 256, whatever size it declares.
        QTest::newRow("vector at 256") << "shape.svg" << QSize(100, 100) << QSize(256, 256);
    }

    void pictureThumbnails()
    {
        QFETCH(QString, name);
        QFETCH(QSize, picture);
        QFETCH(QSize, thumbnail);
        const QString path = file(name);
        QVERIFY(name.endsWith(QStringLiteral(".svg")) ? saveSvg(path, picture) : savePicture(path, picture));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        // The member is set directly and not through fontRect(), so no background decoding runs
        // alongside the call under test.
        bubble->m_msg = path;
        const QString made = bubble->createPictureThumbname();
        QCOMPARE(made, LargeThumbnail::path(path));
        QCOMPARE(QImage(made).size(), thumbnail);
    }

    void pictureThumbnailCache()
    {
        // The blank, the # and the % all need escaping in a URI: the name ends as a%20%231%25.png.
        // An unescaped URI would give another hash and thus another file name.
        const QString path = file(QStringLiteral("a #1%.png"));
        QVERIFY(savePicture(path, QSize(300, 300)));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        bubble->m_msg = path;
        const QString made = bubble->createPictureThumbname();
        QVERIFY(!made.isEmpty());
        const QImage marked(made);
        // Slashes are excluded from the encoding, since they separate the folders in the URI.
        const QString uri = QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
        QCOMPARE(marked.text(QStringLiteral("Thumb::URI")), uri);
        // Under the freedesktop thumbnail scheme the file is named after the MD5 of the source's
        // URI, in hex, so other programs find the same thumbnail.
        QCOMPARE(QFileInfo(made).fileName(),
                 QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) +
                     QStringLiteral(".png"));
        QCOMPARE(marked.text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        struct stat status
        {
        };
        QCOMPARE(stat(QFile::encodeName(made).constData(), &status), 0);
        // The mask drops the file type bits; what remains must let the owner alone read and write
        // the thumbnail.
        QCOMPARE(int(status.st_mode & 0777), 0600);

        // A second call takes the file as it is.
        const QDateTime written = QFileInfo(made).lastModified();
        QFile thumbnailFile(made);
        QVERIFY(thumbnailFile.open(QIODevice::ReadWrite));
        // The thumbnail is dated back by 100 seconds. Had the second call written it again, its
        // time would be the present one and the comparison below would fail.
        QVERIFY(thumbnailFile.setFileTime(written.addSecs(-100), QFileDevice::FileModificationTime));
        thumbnailFile.close();
        QCOMPARE(bubble->createPictureThumbname(), made);
        QCOMPARE(QFileInfo(made).lastModified(), written.addSecs(-100));

        // A changed picture is made again.
        QFile source(path);
        QVERIFY(source.open(QIODevice::ReadWrite));
        // The source's time moves away from the Thumb::MTime stored in the thumbnail, which marks
        // it as outdated. The URI is unchanged, so the new thumbnail has the same path and the
        // check has to look at its text.
        QVERIFY(source.setFileTime(QFileInfo(path).lastModified().addSecs(60), QFileDevice::FileModificationTime));
        source.close();
        QCOMPARE(bubble->createPictureThumbname(), made);
        QCOMPARE(QImage(made).text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    }

    void pictureThumbnailFailures()
    {
        const QString text = file(QStringLiteral("x.png"));
        QVERIFY(writeFile(text, "not a picture at all\n"));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        bubble->m_msg = text;
        // Counts the lines so far, so that messages of earlier tests cannot satisfy the checks
        // below.
        const int before = m_log->lines().size();
        QCOMPARE(bubble->createPictureThumbname(), QString());
        const QStringList lines = m_log->lines().mid(before);
        QVERIFY(!lines.filter(QStringLiteral("thumbnailFileName")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("Can not save image to ")).isEmpty());

        const QString picture = file(QStringLiteral("fine.png"));
        QVERIFY(savePicture(picture, QSize(20, 20)));
        // The parent folder goes away too, so saving fails even for a good picture. The last check
        // of this part shows that the call does not create the folder itself; init() restores it
        // for the next test.
        QVERIFY(QDir(QDir::homePath() + QStringLiteral("/.cache/thumbnails")).removeRecursively());
        bubble->m_msg = picture;
        QCOMPARE(bubble->createPictureThumbname(), QString());
        QVERIFY(m_log->contains(QStringLiteral("Can not save image to ") + LargeThumbnail::path(picture)));
        QVERIFY(!QFileInfo::exists(thumbnailFolder()));

        bubble->m_msg = file(QStringLiteral("gone.png"));
        QCOMPARE(bubble->createPictureThumbname(), QString());
        QVERIFY(m_log->contains(QStringLiteral("ImageRelayWidget picture not exist")));
    }

    // The ring fills clockwise from the top: at 50 the right half is white and the left still
    // gray, at 100 both are white.
    void ring_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("rightWhite");
        QTest::addColumn<bool>("leftWhite");
        QTest::newRow("0") << 0.0 << false << false;
        QTest::newRow("50") << 50.0 << true << false;
        QTest::newRow("100") << 100.0 << true << true;
    }

    void ring()
    {
        QFETCH(double, value);
        QFETCH(bool, rightWhite);
        QFETCH(bool, leftWhite);
        PictureProgressBarWidget ring;
        ring.setProgressBarWidgetSize(132, 100);
        ring.m_value = value;
        // grab() renders the widget into a pixmap, so it need not be shown on a screen.
        const QImage picture = ring.grab().toImage();
        const QPoint centre(66, 50);
        auto isWhite = [&](const QPoint& at) { return QColor(picture.pixel(at)).lightness() > 240; };
        // The unfilled part is gray 160; a difference of up to 11 per channel is accepted for
        // smoothed edges.
        auto isGray = [&](const QPoint& at) {
            const QColor colour(picture.pixel(at));
            return qAbs(colour.red() - 160) < 12 && qAbs(colour.green() - 160) < 12 && qAbs(colour.blue() - 160) < 12;
        };
        // A point 18 from the centre lies on the ring's stroke, while the centre itself belongs to
        // neither part, as the last check shows.
        const QPoint right = centre + QPoint(18, 0);
        const QPoint left = centre - QPoint(18, 0);
        QCOMPARE(isWhite(right), rightWhite);
        // Checking gray as well as white makes sure the point is on the ring; a point beside it
        // would merely be "not white".
        QCOMPARE(isGray(right), !rightWhite);
        QCOMPARE(isWhite(left), leftWhite);
        QCOMPARE(isGray(left), !leftWhite);
        QCOMPARE(isWhite(centre + QPoint(0, 18)), rightWhite); // the bottom is reached at 50
        QVERIFY(!isWhite(centre) && !isGray(centre));
    }

    void videoTool_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("logged");
        QTest::newRow("png") << QByteArray("png") << true << "thumbnail data load correct";
        QTest::newRow("junk before it") << QByteArray("junk") << true << "thumbnail data load correct";
        // In this mode the fake tool writes "cannot decode" and the path to standard error. %1
        // stands for the video's path, which is known first in the test.
        QTest::newRow("fail") << QByteArray("fail") << false
                              << "create thumbnail failed!!!  error code: cannot decode %1";
    }

    void videoTool()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, made);
        QFETCH(QString, logged);
        // The mode is part of the name, so the rows have separate thumbnails and the failing one
        // cannot find that of another.
        const QString video = file(QStringLiteral("clip %1.mp4").arg(QString::fromLatin1(mode)));
        QVERIFY(writeFile(video, "not really a video"));
        // The tool inherits the environment when it is started, so the mode has to be set before
        // start().
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", mode);
        VideoThumbnailJob job(video);
        QSignalSpy finished(&job, &VideoThumbnailJob::finished);
        const int before = m_log->lines().size();
        job.start();
        QVERIFY(finished.wait(20000));
        // The signal carries the path of the finished thumbnail, or an empty text when none was
        // made.
        const QString path = finished.at(0).at(0).toString();
        QCOMPARE(path, made ? LargeThumbnail::path(video) : QString());
        QCOMPARE(QFileInfo::exists(LargeThumbnail::path(video)), made);
        const QStringList lines = m_log->lines().mid(before);
        const QString line = logged.contains(QStringLiteral("%1")) ? logged.arg(video) : logged;
        QVERIFY2(!lines.filter(line).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        if (made) {
            QCOMPARE(QImage(path).text(QStringLiteral("Thumb::URI")),
                     QUrl::fromLocalFile(video).toString(QUrl::FullyEncoded));
            // A current thumbnail comes back without the tool.
            qputenv("PAIRDESK_FAKE_VIDEO_TOOL", "fail");
            // The tool is now set to fail, so a path can come back solely from the thumbnail that
            // already exists.
            VideoThumbnailJob again(video);
            QSignalSpy second(&again, &VideoThumbnailJob::finished);
            again.start();
            QVERIFY(second.wait(20000));
            QCOMPARE(second.at(0).at(0).toString(), path);
        }
    }

    void videoToolPastTheLimit()
    {
        const QString video = file(QStringLiteral("slow.mp4"));
        QVERIFY(writeFile(video, "slow"));
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", "sleep");
        // The tool sleeps for 60 seconds in this mode, so a finish within the 10 seconds waited
        // below must come from this limit.
        useVideoToolLimit(1000);
        VideoThumbnailJob job(video);
        QSignalSpy finished(&job, &VideoThumbnailJob::finished);
        // Counts events handled on the GUI thread while the job runs. At one tick per 20 ms a
        // second allows about 50, and half of that, 25, is demanded, which leaves room for a
        // loaded machine.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        job.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        // Shows that the job ended at the limit and not by an early failure; 100 ms are allowed
        // for inexact timers.
        QVERIFY(clock.elapsed() >= 900);
        // The GUI thread went on meanwhile.
        QVERIFY2(ticks >= int(clock.elapsed() / 20 / 2), qPrintable(QString::number(ticks)));
        QVERIFY(m_log->contains(ClientSettings::instance().videoThumbnailTool() +
                                QStringLiteral("create thumbnail failed")));
    }

    void videoRow()
    {
        const QString video = file(QStringLiteral("row.mp4"));
        QVERIFY(writeFile(video, "row"));
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", "png");
        auto bubble = bubbleOf(Bubble::Msg_Video);
        // fontRect() runs first, as an argument, and lays the row out; setText() then starts the
        // thumbnail work.
        bubble->setText(video, QStringLiteral("0"), bubble->fontRect(video), Bubble::User_Me);
        QVERIFY(!bubble->m_firstSetText);
        // The fake tool prints a 64-pixel picture.
        QTRY_COMPARE_WITH_TIMEOUT(bubble->m_thumbPixmap.size(), QSize(64, 64), 20000);
        QVERIFY(QFileInfo::exists(LargeThumbnail::path(video)));
    }

    void craftedVideoThumbnails_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("the crafted PNG as the video's current thumbnail") << true;
        QTest::newRow("the tool printing the crafted PNG") << false;
    }

    // A video whose thumbnail is the crafted PNG of 771 KB, whose text chunks took a reader past 3 GB: the row shows
    // its type's icon while the picture is read by the bounded decoder, then that picture fitted into the large size
    // or still the icon; the plug-in's own peak grows by less than 64 MiB.
    void craftedVideoThumbnails()
    {
        QFETCH(bool, cached);
        // Separate names for the two rows: the video with a cached thumbnail must not lend it to
        // the one that needs the tool.
        const QString video = file(cached ? QStringLiteral("cached crafted.mp4") : QStringLiteral("tool crafted.mp4"));
        QVERIFY(writeFile(video, "crafted"));
        const QString crafted = file(QStringLiteral("crafted.png"));
        QVERIFY(writeFile(crafted, pngWithKeptText()));
        if (cached) {
            QVERIFY(writeCraftedThumbnail(video, true));
        }
        // With a cached thumbnail the tool is set to fail, so it cannot supply the picture in its
        // place. Otherwise it prints the crafted file named in the next variable.
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", cached ? "fail" : "file");
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL_OUTPUT", QFile::encodeName(crafted));
        // Reset after the test has built the crafted PNG itself, so that the memory used for this
        // does not hide or inflate the growth measured below.
        resetPeakResident();
        const qint64 before = peakResidentKb();
        auto bubble = bubbleOf(Bubble::Msg_Video);
        bubble->setText(video, QStringLiteral("0"), bubble->fontRect(video), Bubble::User_Me);
        // Taken before events run again, so this is still the type's icon and not the thumbnail.
        const QImage typeIcon = bubble->m_thumbPixmap.toImage();
        QVERIFY(!typeIcon.isNull());
        // The job is a child of the bubble while it works, and its disappearance is what the next
        // line waits for. Without this check a job that was not started would look like a finished
        // one.
        QVERIFY(bubble->findChild<VideoThumbnailJob*>());
        QTRY_VERIFY_WITH_TIMEOUT(!bubble->findChild<VideoThumbnailJob*>(), 60000);
        const qint64 grownKb = peakResidentKb() - before;
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QStringLiteral("the plug-in grew by %1 kB").arg(grownKb)));
        const QImage shown = bubble->m_thumbPixmap.toImage();
        // Both outcomes are accepted: the icon if the picture was refused, or a picture no larger
        // than the large thumbnail size.
        QVERIFY(shown == typeIcon || std::max(shown.width(), shown.height()) <= LargeThumbnail::kEdge);
    }

    void pauseContinueResend()
    {
        QVERIFY(daemonAndRecords({QStringLiteral("'7','FILES','/data/batch','SENDING'"),
                                  QStringLiteral("'8','TEXT','hello phone','FAIL'"),
                                  QStringLiteral("'9','VIDEO','/data/v.mp4','FAIL'")}));
        auto batch = bubbleOf(Bubble::Msg_Batch);
        batch->m_taskId = 7;
        batch->m_msg = QStringLiteral("/data/batch");
        batch->setFilesType(Bubble::Files_Sending);
        // Emitting the signal stands for a click on the card's button. The same signal pauses a
        // batch that is sending and continues one that is paused, depending on m_filesType.
        emit batch->sig_btnClicked();
        QCOMPARE(batch->m_filesType, Bubble::Files_Paused);
        // Pausing passes the path first and the task id last, while the continue call below begins
        // with the id.
        QVERIFY(daemonGot(QStringLiteral("pauseUploadFile"),
                          {QStringLiteral("/data/batch"), qulonglong(0), qulonglong(7)}));
        QTRY_COMPARE(recordOf(QStringLiteral("Status"), QStringLiteral("7")), QStringLiteral("PAUSE"));
        emit batch->sig_btnClicked();
        QCOMPARE(batch->m_filesType, Bubble::Files_Sending);
        QVERIFY(daemonGot(QStringLiteral("reUploadBatchFile"),
                          {qulonglong(7), QStringLiteral("/data/batch"), qulonglong(0)}));
        QTRY_COMPARE(recordOf(QStringLiteral("Status"), QStringLiteral("7")), QStringLiteral("SENDING"));

        auto text = bubbleOf(Bubble::Msg_Text);
        text->m_taskId = 8;
        text->m_msg = QStringLiteral("hello phone");
        text->setFilesType(Bubble::Files_Failed);
        text->m_statusIconLabel->show();
        emit text->sig_reUploadFile();
        // isHidden() tells whether the label itself was hidden. The bubble is not shown in this
        // test, so isVisible() would be false either way.
        QVERIFY(text->m_statusIconLabel->isHidden());
        QCOMPARE(text->m_filesType, Bubble::Files_Sending);
        // A failed text is sent again by shareText under its old task id, so the same record row
        // is updated and no second one appears.
        QVERIFY(daemonGot(QStringLiteral("shareText"), {QStringLiteral("hello phone"), qulonglong(0), qulonglong(8)}));
        QTRY_COMPARE(recordOf(QStringLiteral("Status"), QStringLiteral("8")), QStringLiteral("SENDING"));

        auto video = bubbleOf(Bubble::Msg_Video);
        video->m_taskId = 9;
        video->m_msg = QStringLiteral("/data/v.mp4");
        video->setFilesType(Bubble::Files_Failed);
        emit video->sig_reUploadFile();
        // A single file goes through reUploadFile, unlike the batch above, and again keeps its
        // task id.
        QVERIFY(
            daemonGot(QStringLiteral("reUploadFile"), {QStringLiteral("/data/v.mp4"), qulonglong(0), qulonglong(9)}));
        QTRY_COMPARE(recordOf(QStringLiteral("Status"), QStringLiteral("9")), QStringLiteral("SENDING"));
        // Another row is left alone.
        QCOMPARE(recordOf(QStringLiteral("Status"), QStringLiteral("7")), QStringLiteral("SENDING"));
    }

    void batchName()
    {
        QVERIFY(daemonAndRecords({QStringLiteral("'7','FILES','/data/batch','SENDING'")}));
        auto batch = bubbleOf(Bubble::Msg_Batch);
        batch->m_taskId = 7;
        // Below 100 a new name changes the label alone; the record still holds the batch's folder,
        // as checked three lines on.
        batch->setProgressBarValue(99);
        batch->setBatchFileName(QStringLiteral("a.txt"));
        QCOMPARE(batch->m_batchFileName, QStringLiteral("(a.txt)"));
        QCOMPARE(recordOf(QStringLiteral("Info"), QStringLiteral("7")), QStringLiteral("/data/batch"));
        batch->setProgressBarValue(100);
        // At 100 the name is also written to the record. The quote and the SQL in it must arrive
        // as plain text; if the name were pasted into the statement, the row could not be read
        // back like this.
        batch->setBatchFileName(QStringLiteral("b'; drop table pairdesk_record;--.txt"));
        QTRY_COMPARE(recordOf(QStringLiteral("Info"), QStringLiteral("7")),
                     QStringLiteral("b'; drop table pairdesk_record;--.txt"));
        // An empty name leaves the last one standing.
        batch->setBatchFileName(QString());
        QCOMPARE(batch->m_batchFileName, QStringLiteral("(b'; drop table pairdesk_record;--.txt)"));

        auto file = bubbleOf(Bubble::Msg_File);
        // The call has no effect on a bubble that is not a batch.
        file->setBatchFileName(QStringLiteral("c.txt"));
        QCOMPARE(file->m_batchFileName, QStringLiteral(""));
    }

    void menus_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("actions");
        const QStringList fileActions{"Open", "Copy", "Save as", "Open file location", "Delete"};
        QTest::newRow("text") << int(Bubble::Msg_Text) << QStringList{"Copy", "Delete"};
        QTest::newRow("batch") << int(Bubble::Msg_Batch) << QStringList{"Delete"};
        QTest::newRow("video") << int(Bubble::Msg_Video) << fileActions;
        QTest::newRow("picture") << int(Bubble::Msg_Picture) << fileActions;
        QTest::newRow("file") << int(Bubble::Msg_File) << fileActions;
    }

    void menus()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, actions);
        auto bubble = bubbleOf(Bubble::Msg_Type(kind));
        bubble->m_taskId = 42;
        bubble->show();
        QSignalSpy deleted(bubble.get(), &Bubble::sig_deleteItem);
        // The event lives on the stack, which suffices because the signal is handled before the
        // emit returns.
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(100, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        // Checks the menu and picks "Delete" in one go; the bubble then reports its task id, 42,
        // and leaves the deletion to whoever listens.
        QCOMPARE(menuTexts([&] { emit bubble->sig_rightBtnMenu(&click); }, QStringLiteral("Delete")), actions);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toULongLong(), qulonglong(42));

        // The menu of the card's button has the same three entries for each kind of row, even
        // where the context menu is shorter.
        QCOMPARE(menuTexts([&] { emit bubble->sig_menuBtnClicked(); }),
                 (QStringList{"Save as", "Open file location", "Delete"}));
    }

    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QUrl>>("opened");
        // The lines of a text are judged one by one. The web address is opened with https put
        // before it, the file address after it is not.
        QTest::newRow("a local file after a link")
            << "www.a.com\nfile:///etc/passwd" << QList<QUrl>{QUrl(QStringLiteral("https://www.a.com"))};
        QTest::newRow("two links") << "https://x.cn\nwww.b.com"
                                   << QList<QUrl>{QUrl(QStringLiteral("https://x.cn")),
                                                  QUrl(QStringLiteral("https://www.b.com"))};
        // A line must be a link as a whole; an address within a sentence opens nothing.
        QTest::newRow("a link inside a text") << "hello www.a.com" << QList<QUrl>{};
        QTest::newRow("a custom scheme after a link")
            << "www.a.com\nsteam://run/1.com" << QList<QUrl>{QUrl(QStringLiteral("https://www.a.com"))};
    }

    void links()
    {
        QFETCH(QString, text);
        QFETCH(QList<QUrl>, opened);
        UrlRecorder recorder;
        // Includes schemes that must not be opened, so that a wrong call is recorded here instead
        // of starting a program.
        const QStringList schemes{"https", "http", "file", "steam", "ftp"};
        for (const QString& scheme : schemes) {
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        }
        auto bubble = bubbleOf(Bubble::Msg_Text);
        bubble->m_msg = text;
        // As the painting finds it; a row that is no link opens nothing even when told it is one.
        bubble->m_isLink = Bubble::isLinkText(text) || opened.isEmpty();
        const int before = m_log->lines().size();
        emit bubble->sig_leftBtnOpen();
        QCOMPARE(recorder.urls, opened);
        // The addresses in a message are private to the user, so none of the new log lines may
        // contain them.
        for (const QString& line : m_log->lines().mid(before)) {
            QVERIFY2(!line.contains(QStringLiteral(".com")) && !line.contains(QStringLiteral("x.cn")),
                     qPrintable(line));
        }
        for (const QString& scheme : schemes) {
            // The recorder is local to this test, so the handlers must be withdrawn before it goes
            // out of scope.
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    void openAndLocation()
    {
        // In a URL made by plain joining, the # would start a fragment and cut the name short; the
        // comparison with fromLocalFile() shows that it survives.
        const QString path = file(QStringLiteral("doc #2.pdf"));
        QVERIFY(writeFile(path, "pdf"));
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        Zarn::TestHooks::clearShownFolders();
        auto bubble = bubbleOf(Bubble::Msg_File);
        bubble->m_msg = path;
        // The open button and a click on the row both open the file, which gives two URLs; the
        // third action shows its folder once. After the file is gone these counts must stay at two
        // and one.
        emit bubble->sig_opneBtnClicked();
        emit bubble->sig_leftBtnOpen();
        bubble->slot_openPathAction();
        QCOMPARE(recorder.urls, (QList<QUrl>{QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)}));
        QCOMPARE(Zarn::TestHooks::shownFolders(), (QList<Zarn::TestHooks::ShowFolderCall>{{path, QString()}}));

        // A file that is gone: the notice, nothing opened or shown.
        bubble->m_msg = file(QStringLiteral("gone.pdf"));
        emit bubble->sig_opneBtnClicked();
        bubble->slot_openPathAction();
        QCOMPARE(recorder.urls.size(), 2);
        QCOMPARE(Zarn::TestHooks::shownFolders().size(), 1);
        QVERIFY(bubble->m_noFileTip && bubble->m_noFileTip->isVisible());
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void copy()
    {
        const QString path = file(QStringLiteral("a #1.jpg"));
        QVERIFY(writeFile(path, "jpeg"));
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        bubble->m_msg = path;
        bubble->slot_copyAction();
        // A file is copied as a URL, so a file manager can paste it; the text row below is copied
        // as plain text.
        const QList<QUrl> urls = QApplication::clipboard()->mimeData()->urls();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.at(0).toLocalFile(), path);

        auto text = bubbleOf(Bubble::Msg_Text);
        text->m_msg = QStringLiteral("some text");
        text->slot_copyAction();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("some text"));
    }

    void saveAs()
    {
        const QString source = file(QStringLiteral("new.txt"));
        const QString target = file(QStringLiteral("old.txt"));
        QVERIFY(writeFile(source, "new bytes"));
        // Longer than the new contents, so that leftover bytes would show if the target were
        // overwritten without being shortened.
        QVERIFY(writeFile(target, "old bytes, longer than the new"));
        auto bubble = bubbleOf(Bubble::Msg_File);
        bubble->m_msg = source;
        QString offered;
        QVERIFY(whileNextModal<QFileDialog>([&] { bubble->slot_saveAsAction(); },
                                            [&](QFileDialog* dialog) {
                                                // Read before the name is typed: the dialog must
                                                // suggest the source's file name in the home
                                                // directory.
                                                offered = dialog->selectedFiles().value(0);
                                                typeFileName(dialog, target);
                                                // done() is protected in QFileDialog but public in
                                                // QDialog, hence the cast; the virtual call still
                                                // reaches the file dialog. It also goes past
                                                // accept(), which may ask whether to overwrite the
                                                // target.
                                                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                                            }));
        QCOMPARE(offered, QDir::homePath() + QStringLiteral("/new.txt"));
        // The copy runs off the GUI thread.
        QTRY_COMPARE(bubble->m_msg, target);
        QCOMPARE(readFile(target), QByteArray("new bytes"));

        // Into a folder that is not there: the row keeps its file and the user is told.
        const QString nowhere = file(QStringLiteral("missing/folder/x.txt"));
        bool chosen = false;
        // The outer call waits for the message box and the inner one answers the file dialog that
        // comes before it.
        const bool told = whileNextModal<QMessageBox>(
            [&] {
                chosen = whileNextModal<QFileDialog>([&] { bubble->slot_saveAsAction(); },
                                                     [&](QFileDialog* dialog) {
                                                         typeFileName(dialog, nowhere);
                                                         static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                                                     });
                // The copy fails on another thread, after the dialog has closed. The action has to
                // keep running events until the message box is up, or the outer call would end
                // without having seen it.
                QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            },
            [](QMessageBox* box) { box->done(0); });
        QVERIFY(chosen);
        QVERIFY(told);
        QCOMPARE(bubble->m_msg, target);
        QVERIFY(!QFileInfo::exists(nowhere));
    }

    // The copy runs off the GUI thread: the answer to the dialog returns while the source cannot be read yet (a pipe
    // without a writer), and the outcome comes once it can.
    void saveAsCopiesOffTheGuiThread()
    {
        const QString pipe = file(QStringLiteral("pipe.txt"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString target = file(QStringLiteral("from-pipe.txt"));
        auto bubble = bubbleOf(Bubble::Msg_File);
        bubble->m_msg = pipe;
        QVERIFY(whileNextModal<QFileDialog>([&] { bubble->slot_saveAsAction(); },
                                            [&](QFileDialog* dialog) {
                                                typeFileName(dialog, target);
                                                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                                            }));
        // The dialog has returned and the row still names its source: it changes to the target
        // when the copy has succeeded, not when it starts.
        QCOMPARE(bubble->m_msg, pipe);
        QFile writer(pipe);
        // Opening a pipe for writing waits until a reader has it open, so this line meets the
        // copying thread. If the copy had not been started, the test would stop here.
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write("piped bytes");
        // Closing the last writer gives the reader its end of file; without it the copy would go
        // on waiting.
        writer.close();
        QTRY_COMPARE(bubble->m_msg, target);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(readFile(target), QByteArray("piped bytes"));
    }

    void missingFile()
    {
        auto bubble = bubbleOf(Bubble::Msg_File);
        bubble->fontRect(file(QStringLiteral("gone.txt")));
        bubble->setText(file(QStringLiteral("gone.txt")), QStringLiteral("0"), QSize(), Bubble::User_She);
        bubble->show();
        // The check does not just return false, it also brings up the notice examined below.
        QVERIFY(!bubble->checkFileIsExist(file(QStringLiteral("gone.txt"))));
        QWidget* tip = bubble->m_noFileTip;
        QVERIFY(tip && tip->isVisible());
        // The notice is a top-level window, so it is placed in global coordinates and is not
        // clipped by the row.
        QVERIFY(!tip->parentWidget());
        QCOMPARE(tip->size(), QSize(100, 25));
        const Qt::WindowFlags flags = tip->windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool) && flags.testFlag(Qt::FramelessWindowHint) &&
                flags.testFlag(Qt::WindowStaysOnTopHint) && flags.testFlag(Qt::X11BypassWindowManagerHint));
        const QPoint origin = bubble->mapToGlobal(QPoint(0, 0));
        const QRect body = bubble->m_frameLeftRect;
        // Half the notice's width of 100 is subtracted, which centres it across the left frame;
        // vertically it begins 10 above the middle.
        QCOMPARE(tip->pos(), origin + QPoint(body.left() + body.width() / 2 - 50, body.top() + body.height() / 2 - 10));
        QCOMPARE(bubble->m_tipGlobalPos, origin);
        // Open and copy of a missing file do nothing else.
        QApplication::clipboard()->clear();
        bubble->slot_copyAction();
        const QMimeData* clipboard = QApplication::clipboard()->mimeData();
        // After clearing, the clipboard may hand out no data object at all, so the pointer is
        // tested first.
        QVERIFY(!clipboard || !clipboard->hasUrls());
        QVERIFY(m_log->contains(QStringLiteral("slot_showNoFileTips")));
    }

    void dropIntoFolder()
    {
        const QString path = file(QStringLiteral("dragged.png"));
        QVERIFY(writeFile(path, "png"));
        // The recorded paste calls are shared by the whole process and have to be emptied before
        // they are counted.
        qelu_file_manager::HostHooks::clearPasteCalls();
        auto bubble = bubbleOf(Bubble::Msg_Picture);
        bubble->m_msg = path;
        // Notes where the drag ended, as a local path with its blank unescaped; nothing is copied
        // until drag2PC().
        bubble->slotDragPath(QUrl::fromLocalFile(QStringLiteral("/tmp/target folder")));
        QCOMPARE(bubble->m_dragTargetPath, QStringLiteral("/tmp/target folder"));
        bubble->drag2PC();
        const QList<qelu_file_manager::HostHooks::PasteCall> calls = qelu_file_manager::HostHooks::pasteCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).sender, bubble.get());
        QCOMPARE(calls.at(0).action, YvfmGlobal::CopyAction);
        QCOMPARE(calls.at(0).target.toLocalFile(), QStringLiteral("/tmp/target folder"));
        QCOMPARE(calls.at(0).list.size(), 1);
        QCOMPARE(calls.at(0).list.at(0).toLocalFile(), path);
        // The target is cleared once it has been used, so a later drag cannot end in the old
        // folder.
        QVERIFY(bubble->m_dragTargetPath.isEmpty());
    }
};

// Provides the QApplication that widgets, clipboard and event loop need. The moc file is included
// after it because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TestHistoryBubble)
#include "tst_history_bubble.moc"
