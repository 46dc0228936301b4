// The send dialog's file summary (icons, text, video thumbnails through the thumbnail tool) and the discovery tip.
#include "backgroundqueue.h"
#include "basetransferdialog.h"
#include "clientsettings.h"
#include "connectsettingdialog.h"
#include "craftedpicturerow.h"
#include "craftedthumbnail.h"
#include "customiconlabel.h"
#include "customlabel.h"
#include "fixturefiles.h"
#include "hugepng.h"
#include "icontheme.h"
#include "logcapture.h"
#include "processmemory.h"
#include "textfit.h"
#include "textrecorder.h"
#include "tipwidget.h"
#include "videothumbnailjob.h"

#include "zarn/testhooks.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <QtTest>

#include <optional>

#include <signal.h>
#include <sys/stat.h>

namespace {

// The icon colours, kVideoColour included, differ from one another by more than the 10 that near()
// allows in at least one channel, so a match tells which icon was painted. A new colour has to
// keep that distance: kPdfColour and kEmptyColour, for instance, are 96 apart in red.
const QColor kPdfColour(0xc0, 0x40, 0x00);
const QColor kFolderColour(0x20, 0x80, 0x20);
const QColor kTextColour(0x80, 0x20, 0xa0);
const QColor kEmptyColour(0x60, 0x60, 0x60);
// What the fake tool draws.
const QColor kVideoColour(Qt::darkCyan);

// The path is built from PAIRDESK_BUILD_DIR when called. With the variable unset it would start at
// /tests, so the test needs it in its environment.
QString toolPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
           QStringLiteral("/tests/fakes/fake_video_tool/fake_video_tool");
}

// Writes a fresh settings file and loads it into the process, so the change outlasts the calling
// function until init() loads the usual values again. It has to run before the files are given to
// a dialog whose job should use that timeout.
void useTool(int timeoutMs)
{
    ClientSettings::load(
        writeClientSettings(QStringLiteral("[paths]\nvideoThumbnailTool=%1\n[timers]\nthumbnailToolTimeoutMs=%2")
                                .arg(toolPath())
                                .arg(timeoutMs)));
}

// Lies under the home directory of the process, and init() deletes the files in it. The test
// therefore has to run with a home directory of its own.
QString thumbnailFolder()
{
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/large");
}

// Allows 10 per channel for what scaling and JPEG compression change: a red that comes back as
// 254, 0, 0 still matches Qt::red. Alpha must be equal, so a transparent pixel does not pass for
// an opaque one. An invalid QColor compares as opaque black, which is near none of the colours
// used here.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 10 && qAbs(a.green() - b.green()) <= 10 && qAbs(a.blue() - b.blue()) <= 10 &&
           a.alpha() == b.alpha();
}

CustomIconLabel* iconLabelOf(BaseTransferDialog& dialog)
{
    return dialog.findChild<CustomIconLabel*>(QStringLiteral("summaryIcon"));
}

QString summaryText(BaseTransferDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("summaryName"))->text();
}

// The summary's pictures, read off the GUI thread, are shown.
bool picturesRead(BaseTransferDialog& dialog, int timeoutMs = 10000)
{
    // The queue is found by its object name. A dialog without it gives false, so that a renamed
    // queue fails the test instead of passing as already read. The wait runs the event loop, which
    // lets results from the other thread be delivered meanwhile.
    auto* reads = dialog.findChild<BackgroundQueue*>(QStringLiteral("summaryPictures"));
    return reads && QTest::qWaitFor([reads] { return !reads->isBusy(); }, timeoutMs);
}

QImage iconPicture(BaseTransferDialog& dialog)
{
    // grab() paints the label into a pixmap even when the dialog was never shown, so most
    // functions here need no visible window.
    return iconLabelOf(dialog)->grab().toImage();
}

// The colour painted at the front icon's centre, and the top-most painted one, where only the rear icon of a pile
// shows.
QColor frontColour(const QImage& picture)
{
    // 48, 48 is the middle of the 96 px label. fromRgba() keeps the pixel's alpha, which near()
    // compares; fromRgb() would make the colour opaque.
    return QColor::fromRgba(picture.pixel(48, 48));
}

// Walks down the middle column until a pixel differs from the empty label, and returns the
// picture's height when none does. Both images must have the same size. A 64 px icon centred in
// the 96 px label gives (96 - 64) / 2 = row 16; the rear icon of a pile sticks out above the front
// one and gives a smaller row.
int topPaintedRow(const QImage& picture, const QImage& blank)
{
    int y = 0;
    while (y < picture.height() && picture.pixel(48, y) == blank.pixel(48, y)) {
        ++y;
    }
    return y;
}

// With a single icon the first painted row belongs to that icon, so the result is then the front
// colour. An unpainted label gives an invalid colour.
QColor rearColour(const QImage& picture, const QImage& blank)
{
    const int y = topPaintedRow(picture, blank);
    return y < picture.height() ? QColor::fromRgba(picture.pixel(48, y)) : QColor();
}

// One entry for each run of the fake tool: its process id, the size asked for and the video's
// path, separated by tabs. A log that cannot be opened counts as no runs, as init() removes it and
// the tool may not have started. Skipping empty parts drops the piece after the last line break,
// which would count as one run too many.
QStringList toolRuns(const QString& log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Gives file lists to a real BaseTransferDialog, waits for the pictures read in the background or
// for the thumbnail tool, and then judges the summary by its text and by pixels grabbed from its
// icon label. initTestCase() makes the files, the icon themes and the picture of an empty label
// once. init() puts settings, theme, tool mode, tool log and thumbnail cache back before each
// function and each data row, so that runs can be counted from zero. The later functions check the
// discovery tip: when it shows, what it paints, its shape and its place.
class TestDockSummary : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_themes;
    QString m_toolLog;
    // Optional so that capturing starts in initTestCase() and not when the test object is made.
    // The lines pile up over the whole run, so functions remember the count before their action
    // and look only at the lines after it.
    std::optional<LogCapture> m_log;
    // The icon label of a dialog that was given no files. It stands for "nothing painted" in
    // comparisons and is the background that topPaintedRow() compares with.
    QImage m_blank;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Does not check that the files exist: the name of blanks in summary_data() is never written.
    // An empty list of names is passed on as an empty list.
    void summarise(BaseTransferDialog& dialog, const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names) {
            paths << file(name);
        }
        dialog.setFastTransFiles(paths);
    }

    // Grabs the label anew on each call, so it can be polled with QTRY_VERIFY while a thumbnail is
    // still on its way.
    bool paintedWith(BaseTransferDialog& dialog, const QColor& colour)
    {
        return near(frontColour(iconPicture(dialog)), colour);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(thumbnailFolder()));
        m_themes = m_dir.filePath(QStringLiteral("themes"));
        // The three themes lead an icon lookup for a PDF down different paths: "tiny" has the
        // type's own icon, "generic" only x-office-document, the type's generic icon, and "bare"
        // neither of them.
        QVERIFY(makeIconTheme(m_themes, QStringLiteral("tiny"), QStringLiteral("mimetypes"),
                              {{QStringLiteral("application-pdf"), kPdfColour},
                               {QStringLiteral("inode-directory"), kFolderColour},
                               {QStringLiteral("text-plain"), kTextColour},
                               {QStringLiteral("empty"), kEmptyColour}}));
        QVERIFY(makeIconTheme(m_themes, QStringLiteral("bare"), QStringLiteral("mimetypes"),
                              {{QStringLiteral("empty"), kEmptyColour}}));
        QVERIFY(makeIconTheme(m_themes, QStringLiteral("generic"), QStringLiteral("mimetypes"),
                              {{QStringLiteral("x-office-document"), kEmptyColour}}));
        // Replaces the search path instead of adding to it, so that themes installed on the
        // machine cannot supply an icon that "bare" is meant to lack.
        QIcon::setThemeSearchPaths({m_themes});

        // Two plain colours tell the front picture of a pile from the rear one. The JPEG does not
        // keep its colour exactly, which is one reason for the tolerance in near().
        const QList<QPair<QString, QColor>> pictures{{QStringLiteral("holiday.jpg"), Qt::red},
                                                     {QStringLiteral("beach.png"), Qt::blue}};
        for (const auto& picture : pictures) {
            QImage image(300, 300, QImage::Format_RGB32);
            image.fill(picture.second);
            QVERIFY(image.save(file(picture.first)));
        }
        // A picture by its name only: the summary has to name it while no decoder can read it.
        QVERIFY(writeFile(file(QStringLiteral("broken.png")), "no picture at all"));
        QVERIFY(writeHugePng(file(QStringLiteral("huge.png")), 20000, PngPixels::Grey8));
        // Counted by its name; only the first two pictures are shown.
        QVERIFY(writeFile(file(QStringLiteral("sunset.gif")), "GIF89a"));
        // The videos hold no video data either. The fake tool draws its picture whatever the file
        // contains.
        for (const QString& name : {"plan.pdf", "notes.txt", "v1.mp4", "v2.mp4"}) {
            QVERIFY(writeFile(file(name), "content"));
        }
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("Holiday folder")));

        m_toolLog = file(QStringLiteral("tool.log"));
        // The tool is a child process and inherits this environment, so the variable must be set
        // before the first dialog asks for a thumbnail.
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL_LOG", m_toolLog.toLocal8Bit());
        m_log.emplace();
        BaseTransferDialog dialog;
        m_blank = iconPicture(dialog);
    }

    void init()
    {
        // Again for each function: a crafted picture's row leaves the default settings.
        useTool(20000);
        QIcon::setThemeName(QStringLiteral("tiny"));
        Zarn::TestHooks::setThumbnailsFail(false);
        // The result is not checked, as there is no log when the function before ran no tool.
        QFile::remove(m_toolLog);
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", "png");
        // A thumbnail left from an earlier function would be found in the cache and save a run of
        // the tool, and the run counts expected below would no longer hold. v2.mp4, for example,
        // is used by summary() and again by videoOnceForTwoSummaries().
        for (const QString& entry : QDir(thumbnailFolder()).entryList(QDir::Files)) {
            QVERIFY(QFile::remove(QDir(thumbnailFolder()).filePath(entry)));
        }
    }

    void summary_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("thumbnailsFail");
        QTest::addColumn<QString>("text");
        // Invalid: nothing painted there.
        QTest::addColumn<QColor>("front");
        QTest::addColumn<QColor>("rear");
        // A picture of the resources shown alone, in place of the colours.
        QTest::addColumn<QString>("picture");

        const QColor none;
        const QString tiny = QStringLiteral("tiny");
        const QString colours;
        QTest::newRow("pdf") << QStringList{"plan.pdf"} << tiny << false << "plan.pdf" << kPdfColour << none << colours;
        // Neither the type's icon nor its generic one: a plain document, never nothing.
        QTest::newRow("pdf, theme without its icon")
            << QStringList{"plan.pdf"} << "bare" << false << "plan.pdf" << none << none << ":/images/document_t.svg";
        QTest::newRow("pdf, theme with the generic icon")
            << QStringList{"plan.pdf"} << "generic" << false << "plan.pdf" << kEmptyColour << none << colours;
        QTest::newRow("folder") << QStringList{"Holiday folder"} << tiny << false << "Holiday folder" << kFolderColour
                                << none << colours;
        QTest::newRow("picture") << QStringList{"beach.png"} << tiny << false << "beach.png" << QColor(Qt::blue) << none
                                 << colours;
        // The same blue is expected although the provider fails, so the summary must be able to
        // get the picture without it.
        QTest::newRow("picture, provider fails")
            << QStringList{"beach.png"} << tiny << true << "beach.png" << QColor(Qt::blue) << none << colours;
        QTest::newRow("unreadable picture")
            << QStringList{"broken.png"} << tiny << true << "broken.png" << none << none << colours;
        // Nor handed to the provider, which would decode it whole.
        QTest::newRow("picture past the decoding bound")
            << QStringList{"huge.png"} << tiny << false << "huge.png" << none << none << colours;
        // The first file gives the front icon and the name, the second the rear icon, and the
        // others are only counted: 3 files make "and 2 more". With two files the number is written
        // as "one more", as in the next row.
        QTest::newRow("three pictures") << QStringList{"holiday.jpg", "beach.png", "sunset.gif"} << tiny << false
                                        << "holiday.jpg and 2 more photos" << QColor(Qt::red) << QColor(Qt::blue)
                                        << colours;
        QTest::newRow("two pictures, provider fails")
            << QStringList{"holiday.jpg", "beach.png"} << tiny << true << "holiday.jpg and one more photo"
            << QColor(Qt::red) << QColor(Qt::blue) << colours;
        // Videos and a text have no kind in common, so the text says "files" and one fixed picture
        // takes the place of the icons.
        QTest::newRow("videos and a text") << QStringList{"v1.mp4", "v2.mp4", "notes.txt"} << tiny << false
                                           << "v1.mp4 and 2 more files" << none << none << ":/images/files.png";
        // A name of blanks reads as a name.
        QTest::newRow("blank name first") << QStringList{"   ", "v2.mp4", "notes.txt"} << tiny << false
                                          << "\"   \" and 2 more files" << none << none << ":/images/files.png";
        // summary() sends plan.pdf first and then the empty list. The earlier text is expected to
        // stay while the icon is cleared.
        QTest::newRow("nothing") << QStringList{} << tiny << false << "plan.pdf" << none << none << colours;
    }

    void summary()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, theme);
        QFETCH(bool, thumbnailsFail);
        QFETCH(QString, text);
        QFETCH(QColor, front);
        QFETCH(QColor, rear);
        QFETCH(QString, picture);
        // Theme and provider switch are set before the dialog exists, so that nothing is looked up
        // under the settings of init().
        QIcon::setThemeName(theme);
        Zarn::TestHooks::setThumbnailsFail(thumbnailsFail);
        BaseTransferDialog dialog;
        if (names.isEmpty()) {
            summarise(dialog, {QStringLiteral("plan.pdf")});
        }
        summarise(dialog, names);

        // Compared without waiting: the text has to be there when setFastTransFiles() returns, and
        // only the pictures may come later.
        QCOMPARE(summaryText(dialog), text);
        QVERIFY(picturesRead(dialog));
        const QImage shown = iconPicture(dialog);
        if (!picture.isEmpty()) {
            // The expected picture is painted by a second label of the same class with fixed
            // sizes, so the comparison covers size and position too. The SVG is first rendered to
            // a 96 px pixmap, while the PNG is passed as it is.
            CustomIconLabel reference;
            reference.setFixedSize(96, 96);
            const QIcon icon(picture);
            reference.setIcons(picture.endsWith(QLatin1String(".svg")) ? QIcon(icon.pixmap(96, 96)) : icon, QIcon(), 96,
                               84, 72, 7);
            // QImage takes images of different formats as unequal even when their pixels agree, so
            // both are brought to one format.
            QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
                     reference.grab().toImage().convertToFormat(QImage::Format_ARGB32));
            // If the resource could not be loaded, both labels would be empty and equal. This
            // check rules that out.
            QVERIFY(shown != m_blank);
            return;
        }
        if (!front.isValid()) {
            QCOMPARE(shown, m_blank);
            return;
        }
        QVERIFY2(near(frontColour(shown), front), qPrintable(frontColour(shown).name()));
        if (rear.isValid()) {
            QVERIFY2(near(rearColour(shown, m_blank), rear), qPrintable(rearColour(shown, m_blank).name()));
        } else {
            // No rear icon is expected, so the first painted row must already show the front
            // icon's colour. A second icon raised behind it would be found here.
            QVERIFY(near(rearColour(shown, m_blank), front));
        }
    }

    void picturesPastTheBound_data() { CraftedPictureRow::addRows(); }

    // A crafted picture to send whose decoding would take far more memory or time than the bound is summed up without
    // its picture or with it scaled, in time and with the memory of the dock and of its decoding helper far below
    // what the decoding would take; a normal picture is shown.
    void picturesPastTheBound()
    {
        const CraftedPictureRow row(file(QStringLiteral("bombs")));
        QVERIFY(row.written());
        BaseTransferDialog dialog;
        // Made after the dialog and directly before the files are given, to keep the dialog's own
        // construction out of the limits. mostMs() bounds the wait, and passed() returns the text
        // of a limit that was exceeded, empty when there was none.
        const DecodeLimits limits(row.decodeLimitMs());

        dialog.setFastTransFiles({row.path()});

        QVERIFY(picturesRead(dialog, limits.mostMs()));
        QVERIFY2(limits.passed().isEmpty(), qPrintable(limits.passed()));
        // Only rows marked mustShow() have to show a picture. The others may leave the label empty
        // or show a scaled one, as long as the limits hold.
        QVERIFY(!(row.mustShow() && iconPicture(dialog) == m_blank));
        QVERIFY(QFile::remove(row.path()));
    }

    void split_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::newRow("exactly 128 px") << true;
        QTest::newRow("30 characters") << false;
    }

    // A name that does not fit the label is shortened in its middle, as one word cannot be wrapped; the tooltip
    // holds it whole.
    void split()
    {
        QFETCH(bool, fits);
        BaseTransferDialog dialog;
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("summaryName"));
        const QFontMetrics fm(label->font());
        QString name;
        if (fits) {
            // Looks for a mix of wide and narrow letters exactly as wide as the label, the largest
            // width that must stay unshortened. With an m of 11 px and an i of 4 px, for example,
            // 4 and 21 of them give 44 + 84 = 128. Both loops stop at the first hit, and a font
            // without such a mix fails the check below.
            for (int n = 1; n < 64 && name.isEmpty(); ++n) {
                for (int m = 0; m < 64 && name.isEmpty(); ++m) {
                    const QString candidate = QString(n, QLatin1Char('m')) + QString(m, QLatin1Char('i'));
                    name = fm.horizontalAdvance(candidate) == 128 ? candidate : QString();
                }
            }
            QVERIFY(!name.isEmpty());
        } else {
            name = QStringLiteral("MMMMMMMM_WWWWWWWW_MMMMMMMM.PDF");
            QCOMPARE(name.size(), 30);
            // 256 px are two full lines of 128 px, so this name cannot fit in the font in use,
            // however it is broken. Otherwise the checks for a shortened name would test nothing.
            QVERIFY2(fm.horizontalAdvance(name) > 256, qPrintable(QString::number(fm.horizontalAdvance(name))));
        }
        // Twice: the second summary is fitted the same way.
        for (int round = 0; round < 2; ++round) {
            // A bare name without a folder: no such file is created, as only the text is looked at
            // here.
            dialog.setFastTransFiles({name});
            const QString text = summaryText(dialog);
            if (fits) {
                QCOMPARE(text, name);
                QCOMPARE(label->toolTip(), QString());
                continue;
            }
            // U+2026 is the ellipsis character. A position above 0 means that some of the name's
            // start is left; what stands before and after it must be the unchanged start and end
            // of the name.
            const int ellipsis = text.indexOf(QChar(0x2026));
            QVERIFY(ellipsis > 0);
            QVERIFY(name.startsWith(text.left(ellipsis)));
            QVERIFY(name.endsWith(text.mid(ellipsis + 1)));
            QVERIFY(text.endsWith(QStringLiteral(".PDF")));
            // Two lines of the label's 128 px at most.
            QVERIFY(TextFit::fitsLabel(text, label->font(), 128, 2));
            // The tooltip is read as rich text and turned back into plain text, so markup or
            // escaped characters around the name do not matter.
            QCOMPARE(QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText(), name);
        }
    }

    void videoCache()
    {
        const QString video = file(QStringLiteral("a b.mp4"));
        QVERIFY(writeFile(video, "not really a video"));
        BaseTransferDialog dialog;
        dialog.setFastTransFiles({video});
        QTRY_VERIFY(paintedWith(dialog, kVideoColour));

        // The cache names a thumbnail after the MD5 of the video's URI, in hex, and the URI must
        // be percent-encoded: the blank in "a b.mp4" becomes %20. Only that blank is encoded here,
        // so the path of the temporary folder must not need encoding itself.
        const QByteArray url = "file://" + m_dir.path().toUtf8() + "/a%20b.mp4";
        const QString thumbnail = thumbnailFolder() + QLatin1Char('/') +
                                  QString::fromLatin1(QCryptographicHash::hash(url, QCryptographicHash::Md5).toHex()) +
                                  QStringLiteral(".png");
        QVERIFY(QFileInfo::exists(thumbnail));
        const QImage saved(thumbnail);
        // The thumbnail carries the URI and the modification time in seconds as PNG text. The time
        // is what tells a current thumbnail from a stale one.
        QCOMPARE(saved.text(QStringLiteral("Thumb::URI")), QString::fromUtf8(url));
        QCOMPARE(saved.text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(video).lastModified().toSecsSinceEpoch()));
        struct stat status;
        QCOMPARE(stat(QFile::encodeName(thumbnail).constData(), &status), 0);
        // Readable and writable by the owner alone, whatever the umask of the process.
        QCOMPARE(status.st_mode & 0777, mode_t(0600));

        // Found again in the cache, until the video changes.
        dialog.setFastTransFiles({video});
        QTRY_VERIFY(paintedWith(dialog, kVideoColour));
        // Still one run after two summaries, so the second picture came from the cache.
        QCOMPARE(toolRuns(m_toolLog).size(), 1);
        // Moves the time backwards, so the video is now older than its thumbnail. A check that
        // only looked for a newer video would keep the old thumbnail; any difference from the
        // stored time must count.
        QCOMPARE(
            QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), QStringLiteral("1 hour ago"), video}), 0);
        dialog.setFastTransFiles({video});
        QTRY_VERIFY(paintedWith(dialog, kVideoColour));
        QCOMPARE(toolRuns(m_toolLog).size(), 2);
        QCOMPARE(QImage(thumbnail).text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(video).lastModified().toSecsSinceEpoch()));
    }

    // The name would end one command and start "rm y.mp4" if it ever went through a shell. y.mp4
    // exists and the current folder is the one that holds it, so such a command would really
    // delete it and the last check would notice.
    void videoNameIsOneArgument()
    {
        const QString video = file(QStringLiteral("-x;rm y.mp4"));
        QVERIFY(writeFile(video, "video"));
        const QString victim = file(QStringLiteral("y.mp4"));
        QVERIFY(writeFile(victim, "keep me"));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        BaseTransferDialog dialog;
        dialog.setFastTransFiles({video});
        QTRY_VERIFY(paintedWith(dialog, kVideoColour));
        QDir::setCurrent(previous);
        const QStringList runs = toolRuns(m_toolLog);
        QCOMPARE(runs.size(), 1);
        // mid(1) leaves out the process id, which differs from run to run. The path must be a
        // single field after the size; a name split at its blank would not compare equal.
        QCOMPARE(runs.first().split(QLatin1Char('\t')).mid(1), (QStringList{QStringLiteral("256"), video}));
        QVERIFY(QFileInfo::exists(victim));
    }

    void videoFailures_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("logged");
        QTest::newRow("fail") << QByteArray("fail") << "create thumbnail failed!!!  error code: cannot decode %1";
        QTest::newRow("empty") << QByteArray("empty") << "thumbnail data is null";
    }

    void videoFailures()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, logged);
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", mode);
        const QString video = file(QStringLiteral("broken %1.mp4").arg(QString::fromLatin1(mode)));
        QVERIFY(writeFile(video, "video"));
        // Both rows and other functions log similar lines into the same capture. Only lines after
        // this count can belong to this dialog.
        const int before = m_log->lines().size();
        BaseTransferDialog dialog;
        dialog.setFastTransFiles({video});
        // Only the first row's text has a place for the path. arg() on a text without one would
        // print a warning, which would land in the log as well.
        const QString line = logged.contains(QStringLiteral("%1")) ? logged.arg(video) : logged;
        QTRY_VERIFY2(!m_log->lines().mid(before).filter(line).isEmpty(),
                     qPrintable(m_log->lines().mid(before).join(QLatin1Char('\n'))));
        // The log line may come before the dialog has handled the end of the job. Handling the
        // waiting events first gives a wrong picture the chance to appear before the label is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(iconPicture(dialog), m_blank);
        // A failed run must leave no file behind, not even an empty one, as it could be taken for
        // a thumbnail later.
        QCOMPARE(QDir(thumbnailFolder()).entryList(QDir::Files), QStringList());
    }

    void videoTimeout()
    {
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", "sleep");
        useTool(1000);
        const QString video = file(QStringLiteral("slow.mp4"));
        QVERIFY(writeFile(video, "video"));
        BaseTransferDialog dialog;
        int ticks = 0;
        // The timer lives on the GUI thread and ticks only while that thread runs its event loop.
        // In the 1000 ms of the timeout it can tick about 20 times at 50 ms, which leaves much
        // room above the 3 that are asked for.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        const int before = m_log->lines().size();
        QElapsedTimer clock;
        clock.start();
        dialog.setFastTransFiles({video});
        QTRY_VERIFY(!m_log->lines().mid(before).filter(QStringLiteral("create thumbnail failed")).isEmpty());
        const qint64 waited = clock.elapsed();
        useTool(20000);
        // 5% below the 1000 ms set above, the margin that Qt allows its coarse timers. An earlier
        // end would mean that something other than the timeout stopped the tool.
        QVERIFY(waited >= 950);
        // A GUI thread waiting for the tool would tick once at most; a loaded machine delays many ticks.
        QVERIFY2(ticks >= 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(waited)));
        const QStringList runs = toolRuns(m_toolLog);
        QCOMPARE(runs.size(), 1);
        const pid_t pid = runs.first().split(QLatin1Char('\t')).first().toInt();
        // toInt() gives 0 for text that is no number, and kill(0, 0) would address the test's own
        // process group and succeed. The check keeps that out of the wait below.
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only asks whether the process exists. A killed process that
        // nobody has waited for still exists as a zombie, so this passes only once the tool has
        // ended and been reaped.
        QTRY_VERIFY(::kill(pid, 0) != 0);
        QCOMPARE(iconPicture(dialog), m_blank);
    }

    // The second summary arrives while the tool still works on the first one's video. The late end
    // of that job must change neither the icon nor the name of the summary now shown, so both are
    // checked after its failure was logged.
    void videoOfAReplacedSummary()
    {
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", "sleep");
        useTool(500);
        const int before = m_log->lines().size();
        BaseTransferDialog dialog;
        summarise(dialog, {QStringLiteral("v1.mp4")});
        summarise(dialog, {QStringLiteral("notes.txt")});
        // Checked at once, without waiting for the video's job: the old job must not hold up the
        // new summary.
        QVERIFY(paintedWith(dialog, kTextColour));
        QTRY_VERIFY(!m_log->lines().mid(before).filter(QStringLiteral("create thumbnail failed")).isEmpty());
        useTool(20000);
        QCoreApplication::processEvents();
        QVERIFY(paintedWith(dialog, kTextColour));
        QCOMPARE(summaryText(dialog), QStringLiteral("notes.txt"));
    }

    // Both requests come before the event loop runs again, so the second one finds no finished
    // thumbnail in the cache and has to share the run of the first.
    void videoOnceForTwoSummaries()
    {
        BaseTransferDialog dialog;
        summarise(dialog, {QStringLiteral("v2.mp4")});
        summarise(dialog, {QStringLiteral("v2.mp4")});
        QTRY_VERIFY(paintedWith(dialog, kVideoColour));
        QCOMPARE(toolRuns(m_toolLog).size(), 1);
        // Two videos: both thumbnails, the second raised behind the first.
        summarise(dialog, {QStringLiteral("v1.mp4"), QStringLiteral("v2.mp4")});
        // The tool's 64 px thumbnail alone starts at row 16.
        QTRY_VERIFY(topPaintedRow(iconPicture(dialog), m_blank) < 16);
        QVERIFY(near(rearColour(iconPicture(dialog), m_blank), kVideoColour));
        QVERIFY(paintedWith(dialog, kVideoColour));
        QCOMPARE(summaryText(dialog), QStringLiteral("v1.mp4 and one more video"));
        // One run for each video: v2.mp4 was in the cache by now, and only v1.mp4 needed the tool.
        QCOMPARE(toolRuns(m_toolLog).size(), 2);
    }

    void craftedCachedThumbnails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("tool");
        // With the tool set to fail, the crafted PNG in the cache is the only thumbnail on offer.
        // In the last row nothing is cached, and the tool itself hands over the PNG.
        QTest::newRow("picture, the crafted PNG as its current thumbnail") << "crafted photo.png" << QByteArray("fail");
        QTest::newRow("video, the crafted PNG as its current thumbnail") << "crafted clip.mp4" << QByteArray("fail");
        QTest::newRow("video whose tool prints the crafted PNG") << "crafted tool.mp4" << QByteArray("file");
    }

    // A file to send whose thumbnail is the crafted PNG of 771 KB, whose text chunks took a reader past 3 GB: the
    // summary shows a picture, or none, once the bounded decoder read it, and the dock's own peak grows by less than
    // 64 MiB.
    void craftedCachedThumbnails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, tool);
        const QString path = file(name);
        if (name.endsWith(QLatin1String(".png"))) {
            QImage picture(300, 300, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(path));
        } else {
            QVERIFY(writeFile(path, "video"));
        }
        const QString crafted = file(QStringLiteral("crafted.png"));
        QVERIFY(writeFile(crafted, pngWithKeptText()));
        if (tool != "file") {
            QVERIFY(writeCraftedThumbnail(path, true));
        }
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL", tool);
        qputenv("PAIRDESK_FAKE_VIDEO_TOOL_OUTPUT", QFile::encodeName(crafted));
        // The peak is a maximum since the last reset, so a high mark from an earlier function
        // would hide growth here. After the reset it starts near the memory now in use, which is
        // the base that the growth is measured from.
        resetPeakResident();
        const qint64 before = peakResidentKb();
        BaseTransferDialog dialog;
        dialog.setFastTransFiles({path});
        QVERIFY(picturesRead(dialog, 60000));
        // The reading queue and the job that runs the tool end separately, so both are waited for.
        // Without this the peak could be read before the tool's output was handled.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.findChild<VideoThumbnailJob*>(), 60000);
        // The peak and not the current use, as memory taken for decoding may have been given back
        // by now.
        const qint64 grownKb = peakResidentKb() - before;
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QStringLiteral("the dock grew by %1 kB").arg(grownKb)));
    }

    void tipHover()
    {
        BaseTransferDialog dialog;
        dialog.show();
        auto* link = dialog.findChild<CustomLabel*>(QStringLiteral("tipLink"));
        QCOMPARE(link->text(), QStringLiteral("Can't find the target device?"));
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(QStringLiteral("#0080FF")));
        TipWidget* tip = nullptr;
        // The tip is a window of its own, so it is looked for among the top-level widgets. The
        // first one found is kept.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            tip = tip ? tip : qobject_cast<TipWidget*>(widget);
        }
        QVERIFY(tip);
        QVERIFY(!tip->isVisible());
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        // No real pointer is moved. sendEvent() delivers the event before it returns, so the tip's
        // visibility can be checked on the next line.
        QCoreApplication::sendEvent(link, &enter);
        QVERIFY(tip->isVisible());
        QCOMPARE(tip->size(), QSize(368, 315));
        QCoreApplication::sendEvent(link, &leave);
        QVERIFY(!tip->isVisible());
        QCoreApplication::sendEvent(link, &enter);
        QVERIFY(tip->isVisible());
        tip->findChild<Zarn::Widget::YvWindowCloseButton*>(QStringLiteral("tipCloseButton"))->click();
        QVERIFY(!tip->isVisible());
    }

    // The tip's picture shows the discovery settings dialog's title, captions and rows, in the dialog's words in the
    // language of the process's locale, and nothing the dialog does not have.
    void tipPicture()
    {
        QStringList names{QStringLiteral("pairdesk_en")};
        if (QLocale::system().language() == QLocale::Chinese) {
            names << QStringLiteral("pairdesk_zh_CN");
        }
        const QString folder =
            QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/resources/translations");
        for (const QString& name : names) {
            auto* translator = new QTranslator(this);
            QVERIFY2(translator->load(name, folder), qPrintable(name));
            // Installed before the dialog and the tip are built, as both take their texts when
            // constructed. Qt asks the translator installed last first, so Chinese wins over
            // English where both have a text. They belong to the test object and stay installed
            // for the functions that follow.
            QCoreApplication::installTranslator(translator);
        }
        // Blanks and line breaks are removed on both sides, so a text that the picture breaks or
        // spaces differently still matches.
        const auto letters = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
        ConnectSettingDialog dialog;
        QStringList rows;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                rows << letters(label->text());
            }
        }
        TipWidget tip;
        QString painted;
        for (const DrawnText& item : textsPaintedBy(tip.findChild<QWidget*>(QStringLiteral("rulesPicture")))) {
            painted += letters(item.text);
        }
        QVERIFY(!rows.isEmpty());
        QVERIFY(!rows.contains(letters(QStringLiteral("Discoverable in LAN"))));
        for (const QString& row : qAsConst(rows)) {
            QVERIFY2(painted.contains(row), qPrintable(row + QStringLiteral(" in ") + painted));
        }
        // Each row was found in the painted text above. With equal total lengths there is no room
        // for anything else: rows of 5 and 7 letters allow exactly 12 painted ones. The order of
        // the rows is left open.
        QCOMPARE(painted.size(), rows.join(QString()).size());
    }

    void tipShapes_data()
    {
        QTest::addColumn<int>("arrow");
        // Points inside the note, on the arrow, and beside the arrow outside the note.
        QTest::addColumn<QPoint>("inside");
        QTest::addColumn<QPoint>("onArrow");
        QTest::addColumn<QPoint>("outside");
        // The points depend on the tip's 368 x 315 px. At y 311 only the downward arrow is
        // painted, around x 306, and 280 lies beside it; at x 3 the left arrow is painted at y 40
        // and nothing at y 70.
        QTest::newRow("down") << int(TipWidget::ArrowDown) << QPoint(6, 150) << QPoint(306, 311) << QPoint(280, 311);
        QTest::newRow("left") << int(TipWidget::ArrowLeft) << QPoint(362, 150) << QPoint(3, 40) << QPoint(3, 70);
    }

    void tipShapes()
    {
        QFETCH(int, arrow);
        QFETCH(QPoint, inside);
        QFETCH(QPoint, onArrow);
        QFETCH(QPoint, outside);
        TipWidget tip;
        tip.setArrow(TipWidget::Arrow(arrow));
        // The size is read after setArrow(), in case the shape changes it. The image starts with
        // undefined pixels, so it is cleared before the alpha checks.
        QImage picture(tip.size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would fill the corners and
        // the strip beside the arrow.
        tip.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(picture.pixelColor(inside), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(onArrow), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(outside).alpha(), 0);
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0); // rounded corner
    }

    // The screen is given in physical pixels and the positions in Qt's logical ones. The two rows
    // with a left arrow put the tip level with the dialog and 466 px to the right of its corner:
    // 459 + 466 = 925 and 736 + 466 = 1202.
    void tipPlacement_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("dialogAt");
        QTest::addColumn<QPoint>("tipAt");
        QTest::addColumn<int>("arrow");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QPoint(736, 381) << QPoint(816, 48)
                                   << int(TipWidget::ArrowDown);
        QTest::newRow("1366x768") << QSize(1366, 768) << QPoint(459, 225) << QPoint(925, 225)
                                  << int(TipWidget::ArrowLeft);
        QTest::newRow("3840x2160 at ratio 2")
            << QSize(3840, 2160) << QPoint(736, 381) << QPoint(1202, 381) << int(TipWidget::ArrowLeft);
    }

    // Run on an X server whose screen has the row's size.
    void tipPlacement()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, dialogAt);
        QFETCH(QPoint, tipAt);
        QFETCH(int, arrow);
        QScreen* primary = QGuiApplication::primaryScreen();
        // Logical size times ratio gives the physical size: 1920x1080 at ratio 2 is the 3840x2160
        // row, which is thus kept apart from the first row. One run can check only rows that match
        // its screen and skips the others.
        if (primary->geometry().size() * primary->devicePixelRatio() != screen) {
            QSKIP("another screen size");
        }
        BaseTransferDialog dialog;
        dialog.move(dialogAt);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The window system moves the window some time after move(), and the tip is placed
        // relative to the dialog, so the position must have settled before the pointer enters.
        // move() counts a window frame and geometry() does not, so the two agree only without a
        // frame.
        QTRY_COMPARE(dialog.geometry().topLeft(), dialogAt);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(dialog.findChild<CustomLabel*>(QStringLiteral("tipLink")), &enter);
        TipWidget* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            tip = tip ? tip : qobject_cast<TipWidget*>(widget);
        }
        QVERIFY(tip && tip->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(tip));
        QTRY_COMPARE(tip->geometry().topLeft(), tipAt);
        QCOMPARE(int(tip->arrow()), arrow);
    }
};

// Makes the QApplication that widgets need and runs the private slots in the order of their
// declaration. The moc file is included below because the class with Q_OBJECT is declared in a
// source file.
QTEST_MAIN(TestDockSummary)
#include "tst_dock_summary.moc"
