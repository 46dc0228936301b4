// The history bubble's painting, hit areas, cursor, missing-file notice and drag out, on bubbles 500 wide rendered
// offscreen.
#include "textrecorder.h"
#include "utils.h"

#include "history/bubbleareas.h"
#include "history/pictureprogressbarwidget.h"
#include "history/qnchatmessage.h"
#include "qelu_file_manager/hosthooks.h"
#include "zarn/testhooks.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <tuple>

namespace {

using Bubble = QNChatMessage;

// The default width of bubbleOf's bubbles. The time rows set it by hand, and their centring checks
// are worked out from it.
constexpr int kWidth = 500;
// The clock of every bubble here.
const QDateTime kNow(QDate(2024, 5, 15), QTime(12, 0));

// The drawn text that is exactly text; an empty one when none is.
DrawnText drawn(Bubble* bubble, const QString& text)
{
    // Compares whole items, so a text that was wrapped or split while being drawn is not found by
    // its full wording. Of several equal items the first one counts.
    for (const DrawnText& item : textsPaintedBy(bubble)) {
        if (item.text == text) {
            return item;
        }
    }
    return DrawnText{};
}

QStringList drawnTexts(Bubble* bubble)
{
    QStringList texts;
    for (const DrawnText& item : textsPaintedBy(bubble)) {
        texts << item.text;
    }
    return texts;
}

// How far pixel is from background towards colour (0 to 1), when it is a blend of the two; none when it is not.
std::optional<qreal> coverOf(QRgb pixel, QRgb background, const QColor& colour)
{
    // In levels of 0 to 255. It absorbs the rounding of a blend that is stored in whole numbers
    // per channel.
    constexpr int kTolerance = 3;
    const int channels[3][3] = {{qRed(pixel), qRed(background), colour.red()},
                                {qGreen(pixel), qGreen(background), colour.green()},
                                {qBlue(pixel), qBlue(background), colour.blue()}};
    // The channel that differs most between background and colour measures the blend; the others must agree.
    int widest = 0;
    // The widest span gives the finest measure. From white to (0, 128, 255) red spans 255, green
    // 127 and blue 0, so red is used; blue could not tell any blend from another.
    for (int c = 1; c < 3; ++c) {
        if (qAbs(channels[c][2] - channels[c][1]) > qAbs(channels[widest][2] - channels[widest][1])) {
            widest = c;
        }
    }
    const int span = channels[widest][2] - channels[widest][1];
    // The colour equals the background in all three channels. There is nothing to measure, and the
    // division below would be by zero.
    if (span == 0) {
        return std::nullopt;
    }
    // The span is negative when the colour is darker than the background, and the two signs
    // cancel. With background 234, colour 134 and pixel 184 it is -50 / -100, a cover of 0.5.
    const qreal cover = qreal(channels[widest][0] - channels[widest][1]) / span;
    // The upper limit gives way by the tolerance: with a span of 100 a cover up to 1.03 passes, so
    // the result can lie slightly above 1. The lower limit does not: a pixel one level on the far
    // side of the background is no blend.
    if (cover < 0 || cover > 1 + qreal(kTolerance) / qAbs(span)) {
        return std::nullopt;
    }
    // Predicts each channel from the measured cover. A pixel of another hue can match in the
    // widest channel, but it then misses the prediction in one of the others.
    for (const auto& channel : channels) {
        if (qAbs(channel[0] - (channel[1] + cover * (channel[2] - channel[1]))) > kTolerance) {
            return std::nullopt;
        }
    }
    return cover;
}

// Grabbing makes the bubble paint itself, and several tests call this for that alone, then read
// the child labels. RGB32 carries no transparency, so pixels can be compared with opaque colours.
QImage imageOf(Bubble* bubble)
{
    return bubble->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Sends the event straight to the bubble, so its handler has run when this returns and the real
// pointer plays no part. The buttons argument says which ones are held: a drag needs the left one
// there, while the event's own button stays NoButton as for any move.
void moveMouse(Bubble* bubble, const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(QEvent::MouseMove, pos, bubble->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(bubble, &move);
}

// Counts of each signal of a bubble that the mouse handling emits.
class SignalCounts
{
public:
    // The spies record from here on, so build this after the bubble is set up and before the
    // click. It also has to come after bubbleOf, which cuts the bubble's connections to itself. A
    // QSignalSpy can't be copied, hence the shared pointers inside the map.
    explicit SignalCounts(Bubble* bubble)
        : m_spies{{QStringLiteral("btn"), std::make_shared<QSignalSpy>(bubble, &Bubble::sig_btnClicked)},
                  {QStringLiteral("menu"), std::make_shared<QSignalSpy>(bubble, &Bubble::sig_menuBtnClicked)},
                  {QStringLiteral("open"), std::make_shared<QSignalSpy>(bubble, &Bubble::sig_opneBtnClicked)},
                  {QStringLiteral("reupload"), std::make_shared<QSignalSpy>(bubble, &Bubble::sig_reUploadFile)},
                  {QStringLiteral("right"), std::make_shared<QSignalSpy>(bubble, &Bubble::sig_rightBtnMenu)},
                  {QStringLiteral("left"), std::make_shared<QSignalSpy>(bubble, &Bubble::sig_leftBtnOpen)}}
    {
    }

    // The names of the signals emitted, each as often as it was.
    QStringList emitted() const
    {
        QStringList names;
        // The map runs in key order, not in the order of emission: a "left" followed by a "btn"
        // comes out as btn, left. Expected lists with several names must be sorted the same way.
        for (auto it = m_spies.cbegin(); it != m_spies.cend(); ++it) {
            for (int i = 0; i < it.value()->count(); ++i) {
                names << it.key();
            }
        }
        return names;
    }

private:
    QMap<QString, std::shared_ptr<QSignalSpy>> m_spies;
};

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus
// _data. The tests share only the temporary directory, which goes away with this object; each
// builds its own bubbles and reads their members directly.
class TestHistoryPaint : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Only joins the name to the directory. Nothing is created, which is how the tests get paths
    // of files that don't exist.
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Written on first use and then reused. One flat colour fills it, so a single pixel is enough
    // to tell whether the picture was drawn at a place.
    QString picturePath()
    {
        const QString path = file(QStringLiteral("picture.png"));
        if (!QFileInfo::exists(path)) {
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            image.save(path);
        }
        return path;
    }

    // Rewritten on every call. Opening with WriteOnly truncates, so the file stays at 1536 bytes
    // however often it is asked for.
    QString filePath()
    {
        const QString path = file(QStringLiteral("report.txt"));
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QByteArray(1536, 'x'));
        }
        return path;
    }

    // A shown bubble of that kind and side, laid out for msg, in that state.
    std::unique_ptr<Bubble> bubbleOf(Bubble::Msg_Type kind, Bubble::User_Type side, const QString& msg,
                                     Bubble::Files_Type state = Bubble::Files_Succeeded, int progress = 0,
                                     int width = kWidth)
    {
        // The order matters: width and kind are set before fontRect is asked for the size, and
        // that size fixes the height and goes on to setText. State and progress follow once the
        // row has its text. A test that needs a time row goes through the same steps by hand.
        auto bubble = std::make_unique<Bubble>();
        bubble->setFixedWidth(width);
        bubble->m_msgType = kind;
        const QSize size = bubble->fontRect(msg);
        bubble->setFixedHeight(size.height());
        // The row is also recorded at kNow, so its age is zero whatever the real date.
        bubble->setClock([] { return kNow.toSecsSinceEpoch(); });
        bubble->setText(msg, QString::number(kNow.toSecsSinceEpoch()), size, side);
        bubble->setFilesType(state);
        bubble->setProgressBarValue(progress);
        bubble->move(100, 100);
        bubble->show();
        // QVERIFY can't be used here, because it returns without a value. A null pointer reports
        // the failure instead, and callers check it with QVERIFY(bubble) before anything else.
        if (!QTest::qWaitForWindowExposed(bubble.get())) {
            return nullptr;
        }
        // The panel's own connections would open menus and call the daemon: only the signals are looked at.
        QObject::disconnect(bubble.get(), nullptr, bubble.get(), nullptr);
        // Ownership passes to the caller. A test that wants one of the bubble's own reactions has
        // to connect it again, as fileSending does.
        return bubble;
    }

private slots:
    // Runs before the other tests, and a failure here keeps them from running. The font is added
    // first because the tests compare positions with measured text widths.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Utils::addSharedFont();
    }

    // A received text has a white body on a grey ground, none of the transfer widgets and no
    // progress bar. Its lines are drawn one by one inside the text area.
    void phoneTextRow()
    {
        const QString text = QStringLiteral("hello\nthere\nagain");
        auto bubble = bubbleOf(Bubble::Msg_Text, Bubble::User_She, text);
        QVERIFY(bubble);
        const QImage image = imageOf(bubble.get());
        const QRect body = bubble->m_frameLeftRect;
        // Below the pointer and above the rounded corner.
        const int middle = body.bottom() - 10;
        // Guards the sample row itself: if the pointer reached this far down, the pixel left of
        // the body would belong to it and not to the ground.
        QVERIFY(middle > bubble->m_tailLeftRect.bottom() + 2);
        // One pixel outside the body shows the ground. The next check steps two pixels in from the
        // right edge to keep clear of the border.
        QCOMPARE(QColor(image.pixel(body.left() - 1, middle)), QColor(234, 234, 234));
        QCOMPARE(QColor(image.pixel(body.right() - 2, middle)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(body.center().x(), 2)), QColor(Qt::white));
        QVERIFY(bubble->m_statusIconLabel->isHidden());
        QVERIFY(bubble->m_loadingLabel->isHidden());
        QVERIFY(bubble->m_pictureProgress->isHidden());
        // Scans the row nine pixels below the body's bottom, where fileSending finds the bar, over
        // the body's full width.
        for (int x = body.left(); x <= body.right(); ++x) {
            QVERIFY(QColor(image.pixel(x, body.bottom() + 9)) != BubbleAreas::barFillColour());
        }
        // The message is split at its newlines, since each line is drawn as a text of its own and
        // drawn() matches whole items.
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const DrawnText drawnLine = drawn(bubble.get(), line);
            QCOMPARE(drawnLine.colour, QColor(51, 51, 51));
            QVERIFY(bubble->m_textLeftRect.contains(drawnLine.baseline.toPoint()));
        }
    }

    // Each line of a message that reads right to left ends at the text area's right edge, however short it is.
    void rightToLeftLines_data()
    {
        // The side travels as an int, which QFETCH can read without the enum being registered as a
        // metatype. The test casts it back.
        QTest::addColumn<int>("side");
        QTest::newRow("phone") << int(Bubble::User_She);
        QTest::newRow("computer") << int(Bubble::User_Me);
    }

    // The second line is much shorter than the first, so a layout that aligned it to the left
    // would end far from the right edge.
    void rightToLeftLines()
    {
        QFETCH(int, side);
        const QString text = QStringLiteral("مرحبا بكم في الاجتماع الأسبوعي للفريق\nشكرا");
        auto bubble = bubbleOf(Bubble::Msg_Text, Bubble::User_Type(side), text);
        QVERIFY(bubble);
        const QRect area = BubbleAreas::text(*bubble);
        QMap<int, qreal> lineEnds; // by baseline
        // One line may be painted in several pieces. They share a baseline, so for each rounded
        // baseline the furthest right end is kept. Texts outside the text area, such as other
        // parts of the row, are left out.
        for (const DrawnText& item : textsPaintedBy(bubble.get())) {
            if (area.contains(item.baseline.toPoint())) {
                // A baseline seen for the first time gets a new entry of 0, which the qMax below
                // replaces.
                qreal& end = lineEnds[qRound(item.baseline.y())];
                end = qMax(end, item.baseline.x() + item.width);
            }
        }
        // One entry for each line of the message. It also shows that the long first line did not
        // wrap and that something was drawn at all.
        QCOMPARE(lineEnds.size(), 2);
        for (const qreal end : lineEnds) {
            // QRect::right() is the last column inside, so the true edge is one further. An area
            // with left 10 and width 100 has right() 109 and its edge at 110, and line ends from
            // 108 to 112 pass.
            QVERIFY2(qAbs(end - (area.right() + 1)) <= 2,
                     qPrintable(QStringLiteral("a line ends at %1, the area at %2").arg(end).arg(area.right() + 1)));
        }
    }

    // Labels of thin and wide glyphs, of today and of days back: the time of the row is set here, never the hour
    // the test runs at.
    void timeRow_data()
    {
        QTest::addColumn<QDateTime>("recorded");
        QTest::addColumn<QString>("label");
        // Taken from the bubbles' clock, 15 May 2024. One day back is therefore the 14th, and
        // twenty days back is 25 April, the date written out in the last label.
        const QDate today = kNow.date();
        QTest::newRow("thin digits") << QDateTime(today, QTime(11, 11)) << QStringLiteral("11:11");
        QTest::newRow("evening") << QDateTime(today, QTime(18, 11)) << QStringLiteral("18:11");
        QTest::newRow("wide digits") << QDateTime(today, QTime(8, 58)) << QStringLiteral("08:58");
        QTest::newRow("yesterday") << QDateTime(today.addDays(-1), QTime(23, 59)) << QStringLiteral("Yesterday 23:59");
        QTest::newRow("weeks back") << QDateTime(today.addDays(-20), QTime(0, 0)) << QStringLiteral("2024-04-25 00:00");
    }

    // The label is drawn in the time's colour, centred: every pixel is the background or a blend of it with that
    // colour, and the strokes reach at least half way to it, however thin the antialiased glyphs.
    void timeRow()
    {
        // Built by hand because a time row takes the time string as its message too, and has
        // neither a transfer state nor progress. The clock is set before the text so that "today"
        // and "yesterday" are judged from kNow.
        QFETCH(QDateTime, recorded);
        QFETCH(QString, label);
        auto bubble = std::make_unique<Bubble>();
        bubble->setClock([] { return kNow.toSecsSinceEpoch(); });
        bubble->setFixedWidth(kWidth);
        bubble->m_msgType = Bubble::Msg_Time;
        const QString time = QString::number(recorded.toSecsSinceEpoch());
        const QSize size = bubble->fontRect(time);
        bubble->setFixedHeight(size.height());
        bubble->setText(time, time, size, Bubble::User_Time);
        bubble->show();
        QVERIFY(QTest::qWaitForWindowExposed(bubble.get()));
        QCOMPARE(bubble->m_timeText, label);
        const DrawnText text = drawn(bubble.get(), label);
        QCOMPARE(text.colour, BubbleAreas::timeColour());
        const QImage image = imageOf(bubble.get());
        // The corner stands for the background, which holds as long as the label stays clear of
        // it. The check on ink.top() at the end backs this up.
        const QRgb background = image.pixel(0, 0);
        QRect ink;
        qreal strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == background) {
                    continue;
                }
                // Grows the box around all pixels that differ from the background. The first union
                // with the empty rectangle gives just that pixel.
                ink |= QRect(x, y, 1, 1);
                const std::optional<qreal> cover = coverOf(image.pixel(x, y), background, BubbleAreas::timeColour());
                // Names the first stray pixel and its colour, since a bare failure in a loop over
                // the whole image would say little.
                QVERIFY2(cover, qPrintable(QStringLiteral("pixel %1,%2 is %3, no blend of the time's colour")
                                               .arg(x)
                                               .arg(y)
                                               .arg(QColor(image.pixel(x, y)).name())));
                strongest = qMax(strongest, *cover);
            }
        }
        // A blank image leaves ink empty with width 0, so it fails here and does not slip through
        // the loop above unnoticed.
        QVERIFY(ink.width() > 1);
        // A faint trace of the colour would pass the blend test. At least one stroke has to reach
        // half cover, which thin antialiased digits still do.
        QVERIFY2(strongest >= 0.5, qPrintable(QString::number(strongest)));
        // Compares doubled centres to stay in whole numbers. For width 500 the target is 499: ink
        // from 230 to 269 adds up to 499 and is exact. A difference of 4 means two pixels off
        // centre, and the 6 allowed for the height below means three.
        QVERIFY(qAbs((ink.left() + ink.right()) - (kWidth - 1)) <= 4);
        QVERIFY(qAbs((ink.top() + ink.bottom()) - (size.height() - 1)) <= 6);
        QVERIFY(ink.top() > 0);
    }

    void linkColour_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("phone link") << int(Bubble::User_She) << "www.a.com" << true << QColor("#0080FF");
        QTest::newRow("computer link") << int(Bubble::User_Me) << "http://example.org/x" << true << QColor("#0080FF");
        QTest::newRow("phone, match later") << int(Bubble::User_She) << "see www.a.com" << false << QColor(51, 51, 51);
        QTest::newRow("computer, match later") << int(Bubble::User_Me) << "see www.a.com" << false << QColor("#414D68");
        QTest::newRow("computer text") << int(Bubble::User_Me) << "hello" << false << QColor("#414D68");
    }

    void linkColour()
    {
        QFETCH(int, side);
        QFETCH(QString, text);
        QFETCH(bool, link);
        QFETCH(QColor, colour);
        auto bubble = bubbleOf(Bubble::Msg_Text, Bubble::User_Type(side), text);
        QVERIFY(bubble);
        // Looks for the text as a single item, so each sample must be short enough to fit on one
        // line.
        QCOMPARE(drawn(bubble.get(), text).colour, colour);
        QCOMPARE(bubble->m_isLink, link);
    }

    // Takes one row through its states in order: sending at 60 %, paused by a click, sending again
    // at 100 %, then succeeded. Each part starts from what the one before it left behind, so the
    // steps can't be reordered.
    void fileSending()
    {
        auto bubble = bubbleOf(Bubble::Msg_File, Bubble::User_Me, filePath(), Bubble::Files_Sending, 60);
        QVERIFY(bubble);
        const QRect body = bubble->m_frameRightRect;
        const int b = body.bottom();
        // Whole-number division drops the rest: a body 251 wide has 150 filled columns, from left
        // to left + 149.
        const int filled = body.width() * 60 / 100;
        QImage image = imageOf(bubble.get());
        // Checks two rows of the bar, nine and ten pixels below the body's bottom, column by
        // column, so the change from blue to white must fall exactly at the filled width.
        for (int x = body.left(); x <= body.right(); ++x) {
            const QColor expected = x < body.left() + filled ? QColor("#0080FF") : QColor("#FFFFFF");
            QCOMPARE(QColor(image.pixel(x, b + 9)), expected);
            QCOMPARE(QColor(image.pixel(x, b + 10)), expected);
        }

        // Translated through Bubble, so the text is looked up in the same context as the bubble's
        // own strings and the test holds in any language.
        const QString sending = Bubble::tr("Sending");
        const DrawnText status = drawn(bubble.get(), sending);
        // name() leaves out the transparency, so the alpha is compared separately on the next
        // line.
        QCOMPARE(status.colour.name(), QStringLiteral("#414d68"));
        QCOMPARE(status.colour.alphaF(), QColor(BubbleAreas::statusColour()).alphaF());
        QVERIFY(BubbleAreas::statusText(*bubble, BubbleAreas::drawnWidth(sending)).contains(status.baseline.toPoint()));
        QCOMPARE(int(status.baseline.x()), bubble->m_textRightRect.left());
        const QString pause = Bubble::tr("Pause");
        const DrawnText button = drawn(bubble.get(), pause);
        QCOMPARE(button.colour, QColor("#0081FF"));
        // The button's text ends 14 pixels before the body's right edge, so its start depends on
        // the width of the label. The hits test works out its points with the same formula.
        QCOMPARE(int(button.baseline.x()), body.right() - 14 - BubbleAreas::drawnWidth(pause));

        // The bubble's own slot pauses the row.
        connect(bubble.get(), &Bubble::sig_btnClicked, bubble.get(), &Bubble::slot_btnClicked);
        QTest::mouseClick(bubble.get(), Qt::LeftButton, {}, BubbleAreas::buttonHit(*bubble).center());
        QCOMPARE(bubble->m_filesType, Bubble::Files_Paused);
        QStringList texts = drawnTexts(bubble.get());
        QVERIFY(texts.contains(Bubble::tr("Paused")));
        QVERIFY(texts.contains(Bubble::tr("Continue")));
        QVERIFY(!texts.contains(sending));
        // Pausing keeps the progress: the last filled column is still blue and the one after it
        // white.
        image = imageOf(bubble.get());
        QCOMPARE(QColor(image.pixel(body.left() + filled - 1, b + 9)), QColor("#0080FF"));
        QCOMPARE(QColor(image.pixel(body.left() + filled, b + 9)), QColor("#FFFFFF"));

        // 100 % means the last block left, not that the phone took the file: the row waits for the phone, with
        // nothing left to pause.
        bubble->setFilesType(Bubble::Files_Sending);
        bubble->setProgressBarValue(100);
        // Checked over two rounds of painting, so a paint that itself changed the state or the
        // texts of the row would show up in the second.
        for (int paint = 0; paint < 2; ++paint) {
            texts = drawnTexts(bubble.get());
            QVERIFY(texts.contains(Bubble::tr("Waiting for the phone")));
            QVERIFY(!texts.contains(sending));
            QVERIFY(!texts.contains(pause));
            QCOMPARE(bubble->m_filesType, Bubble::Files_Sending);
            QCOMPARE(QColor(imageOf(bubble.get()).pixel(body.right(), b + 9)), QColor("#0080FF"));
        }
        // Clicks where the button would be. The slot is still connected from above, so an
        // unchanged state shows that the click was not taken as a pause.
        QTest::mouseClick(bubble.get(), Qt::LeftButton, {}, BubbleAreas::buttonHit(*bubble).center());
        QCOMPARE(bubble->m_filesType, Bubble::Files_Sending);
        moveMouse(bubble.get(), BubbleAreas::buttonHit(*bubble).center());
        QCOMPARE(bubble->cursor().shape(), Qt::ArrowCursor);
        bubble->setFilesType(Bubble::Files_Succeeded);
        texts = drawnTexts(bubble.get());
        QVERIFY(texts.contains(Bubble::tr("Sent")));
        QVERIFY(texts.contains(Bubble::tr("Open")));
        QVERIFY(!texts.contains(pause));
        image = imageOf(bubble.get());
        const QRect menu = BubbleAreas::menuIcon(*bubble);
        // One pixel that isn't white on the icon's middle row is enough. The test asks whether the
        // icon is there, not what it looks like.
        bool menuDrawn = false;
        for (int x = menu.left(); x <= menu.right(); ++x) {
            menuDrawn = menuDrawn || QColor(image.pixel(x, menu.center().y())) != QColor(Qt::white);
        }
        QVERIFY(menuDrawn);
        // The bar is gone after success. Any column still in the bar's blue would fail.
        for (int x = body.left(); x <= body.right(); ++x) {
            QVERIFY(QColor(image.pixel(x, b + 9)) != QColor("#0080FF"));
        }
    }

    // For a picture the progress is a child widget over the picture, and the pause sign is the
    // status label. Both are read after a paint.
    void pictureSending()
    {
        auto bubble = bubbleOf(Bubble::Msg_Picture, Bubble::User_Me, picturePath(), Bubble::Files_Sending, 60);
        QVERIFY(bubble);
        // The image itself is dropped. The paint is wanted, so that the child widgets match the
        // state before they are checked.
        imageOf(bubble.get());
        QVERIFY(bubble->m_pictureProgress->isVisible());
        QCOMPARE(bubble->m_pictureProgress->m_value, 60.0);
        QCOMPARE(bubble->m_pictureProgress->pos(), bubble->m_frameRightRect.topLeft());
        QVERIFY(bubble->m_statusIconLabel->isVisible());
        // Rendered at 20 by 20 like the label's own pixmap, since images of different sizes would
        // never compare equal.
        const QImage pause = QIcon(QStringLiteral(":/images/pause_t.svg")).pixmap(20, 20).toImage();
        QCOMPARE(bubble->m_statusIconLabel->pixmap()->toImage(), pause);
        // Every byte left: the ring is whole and the row waits for the phone, with no pause to offer.
        bubble->setProgressBarValue(100);
        // Painted twice, so that the checks also cover a row whose state or widgets a first paint
        // at 100 % might have changed.
        imageOf(bubble.get());
        imageOf(bubble.get());
        QCOMPARE(bubble->m_filesType, Bubble::Files_Sending);
        QVERIFY(bubble->m_pictureProgress->isVisible());
        QCOMPARE(bubble->m_pictureProgress->m_value, 100.0);
        QVERIFY(bubble->m_statusIconLabel->isHidden());
        bubble->setFilesType(Bubble::Files_Succeeded);
        imageOf(bubble.get());
        QVERIFY(bubble->m_pictureProgress->isHidden());
        QVERIFY(bubble->m_statusIconLabel->isHidden());
    }

    // The picture fills the body exactly, shows its colour in the middle, and is cut away at the
    // rounded corners.
    void pictureClipped()
    {
        auto bubble = bubbleOf(Bubble::Msg_Picture, Bubble::User_She, picturePath());
        QVERIFY(bubble);
        // The picture is decoded off the GUI thread, and the row laid out again for its size.
        QTRY_COMPARE(QColor(imageOf(bubble.get()).pixel(bubble->m_frameLeftRect.center())), QColor(Qt::darkGreen));
        // Read only now: the wait above may end with a new layout, and a rectangle taken earlier
        // could have the old size.
        const QRect body = bubble->m_frameLeftRect;
        const QImage image = imageOf(bubble.get());
        QCOMPARE(body.size(), bubble->m_thumbPixmap.size());
        QCOMPARE(QColor(image.pixel(body.center())), QColor(Qt::darkGreen));
        // Two opposite corners of the rectangle lie outside the rounding, so the picture's green
        // must not show there.
        QVERIFY(QColor(image.pixel(body.topLeft())) != QColor(Qt::darkGreen));
        QVERIFY(QColor(image.pixel(body.bottomRight())) != QColor(Qt::darkGreen));
        // No pointer beside a picture.
        QCOMPARE(image.pixel(bubble->m_tailLeftRect.center()), image.pixel(0, body.bottom()));
    }

    // A batch reads "Transferring" while it is under way and as failed once it failed, beside the warning icon, with
    // the name of its current file: a progress report names it, a record read back holds its path.
    void batchCaption_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("current");
        // Only the last part of the path matters, as the test expects "(b.txt)" for the bare name
        // and the path alike. The test doesn't create this file.
        const QString path = QDir::tempPath() + QStringLiteral("/pairdesk-batch/b.txt");
        QTest::newRow("sending") << int(Bubble::Files_Sending) << Bubble::tr("Transferring") << "b.txt";
        QTest::newRow("paused") << int(Bubble::Files_Paused) << Bubble::tr("Transferring") << "b.txt";
        QTest::newRow("failed") << int(Bubble::Files_Failed) << Bubble::tr("Transfer failed") << "b.txt";
        QTest::newRow("sending, read back") << int(Bubble::Files_Sending) << Bubble::tr("Transferring") << path;
        QTest::newRow("failed, read back") << int(Bubble::Files_Failed) << Bubble::tr("Transfer failed") << path;
    }

    void batchCaption()
    {
        QFETCH(int, state);
        QFETCH(QString, caption);
        QFETCH(QString, current);
        auto bubble = bubbleOf(Bubble::Msg_Batch, Bubble::User_Me, m_dir.path(), Bubble::Files_Type(state), 30);
        QVERIFY(bubble);
        // Set after bubbleOf has laid out the row, as a progress report would arrive, and followed
        // by a request to repaint.
        bubble->setBatchFileName(current);
        bubble->update();
        // The caption may be drawn in several pieces. Joined with spaces, they can be searched as
        // one text that has to begin with the caption.
        const QString shown = drawnTexts(bubble.get()).join(QLatin1Char(' '));
        QVERIFY2(shown.startsWith(caption), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("(b.txt)")));
        // The failed rows must also have dropped the wording of a running transfer and show the
        // status icon.
        if (state == Bubble::Files_Failed) {
            QVERIFY(!shown.contains(Bubble::tr("Transferring")));
            QVERIFY(bubble->m_statusIconLabel->isVisible());
        }
    }

    // Under its separator every card of this computer says where its transfer stands, a failed or waiting one too.
    void statusRow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("status");
        // Every kind is combined with every state, which makes 15 rows with names such as "video,
        // paused".
        const QList<QPair<Bubble::Msg_Type, QByteArray>> kinds{
            {Bubble::Msg_File, "file"}, {Bubble::Msg_Video, "video"}, {Bubble::Msg_Batch, "batch"}};
        const QList<std::tuple<Bubble::Files_Type, QByteArray, QString>> states{
            {Bubble::Files_Sending, "sending", Bubble::tr("Sending")},
            {Bubble::Files_Paused, "paused", Bubble::tr("Paused")},
            {Bubble::Files_Succeeded, "sent", Bubble::tr("Sent")},
            {Bubble::Files_Failed, "failed", Bubble::tr("Failed to send")},
            {Bubble::Files_Waiting, "waiting", Bubble::tr("Waiting to send")}};
        for (const auto& [kind, kindName] : kinds) {
            for (const auto& [state, stateName, status] : states) {
                QTest::newRow(kindName + ", " + stateName) << int(kind) << int(state) << status;
            }
        }
    }

    void statusRow()
    {
        QFETCH(int, kind);
        QFETCH(int, state);
        QFETCH(QString, status);
        // A batch stands for a folder, so it gets the directory itself. The other kinds get the
        // file, a video too, since only the status text is looked at.
        const QString path = kind == Bubble::Msg_Batch ? m_dir.path() : filePath();
        // The progress of 30 matters for the sending rows: at 100 the row would read "Waiting for
        // the phone" instead.
        auto bubble = bubbleOf(Bubble::Msg_Type(kind), Bubble::User_Me, path, Bubble::Files_Type(state), 30);
        QVERIFY(bubble);
        const DrawnText shown = drawn(bubble.get(), status);
        // On failure the message lists everything that was drawn, which shows the wording that
        // came instead.
        QVERIFY2(!shown.text.isEmpty(), qPrintable(drawnTexts(bubble.get()).join(QLatin1String(" | "))));
        const QRect row = BubbleAreas::statusText(*bubble, BubbleAreas::drawnWidth(status));
        QVERIFY(row.contains(shown.baseline.toPoint()));
        QVERIFY(row.right() < BubbleAreas::body(*bubble).right());
    }

    // Both marks stand left of the body at half its height: the warning icon for a failed row, the
    // running animation for a waiting one.
    void statusBesideBody()
    {
        auto failed = bubbleOf(Bubble::Msg_File, Bubble::User_Me, filePath(), Bubble::Files_Failed);
        QVERIFY(failed);
        imageOf(failed.get());
        const QRect body = failed->m_frameRightRect;
        // The icon is 20 wide and high with a gap of 10. For a body at left 200, top 10 and height
        // 60 its corner is at 170, 30.
        const QPoint place(body.left() - 20 - 10, body.top() + body.height() / 2 - 10);
        QVERIFY(failed->m_statusIconLabel->isVisible());
        QCOMPARE(failed->m_statusIconLabel->pos(), place);
        QCOMPARE(failed->m_statusIconLabel->pixmap()->toImage(),
                 QIcon(QStringLiteral(":/images/warning_t.svg")).pixmap(20, 20).toImage());

        // Same file, kind, side and width as the failed bubble, so the body measured there also
        // serves for the position check below.
        auto waiting = bubbleOf(Bubble::Msg_File, Bubble::User_Me, filePath(), Bubble::Files_Waiting);
        QVERIFY(waiting);
        imageOf(waiting.get());
        QVERIFY(waiting->m_loadingLabel->isVisible());
        // The same gap of 10, but this mark is 16 wide and high: for a body at left 200, top 10
        // and height 60 its corner is at 174, 32.
        QCOMPARE(waiting->m_loadingLabel->pos(), QPoint(body.left() - 16 - 10, body.top() + body.height() / 2 - 8));
        QCOMPARE(waiting->m_loadingMovie->state(), QMovie::Running);
        QVERIFY(waiting->m_statusIconLabel->isHidden());
    }

    // Each row names a spot on the bubble and the signals one click there must emit. Spots are
    // names and not points, because their positions depend on the bubble and are worked out in the
    // test.
    void hits_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QStringList>("emitted");
        const int me = Bubble::User_Me;
        const int she = Bubble::User_She;
        const int left = Qt::LeftButton;
        const int right = Qt::RightButton;
        const QStringList none;
        QTest::newRow("warning icon") << int(Bubble::Msg_File) << me << int(Bubble::Files_Failed) << left << "status"
                                      << QStringList{"reupload"};
        // On a picture the status icon takes the place of the pause button, so it emits the
        // button's signal. On the failed file above the same spot asks for a new upload.
        QTest::newRow("picture status icon while sending")
            << int(Bubble::Msg_Picture) << me << int(Bubble::Files_Sending) << left << "status" << QStringList{"btn"};
        QTest::newRow("pause, right of the text's start") << int(Bubble::Msg_File) << me << int(Bubble::Files_Sending)
                                                          << left << "buttonStart+1" << QStringList{"btn"};
        // With the row before it this pins down the left edge: the column where the text starts
        // does not count, the next one does.
        QTest::newRow("pause, the text's start")
            << int(Bubble::Msg_File) << me << int(Bubble::Files_Sending) << left << "buttonStart" << none;
        QTest::newRow("continue") << int(Bubble::Msg_Batch) << me << int(Bubble::Files_Paused) << left
                                  << "buttonStart+1" << QStringList{"btn"};
        // In these rows a right click brings the menu only on a finished transfer, and even then
        // not on the menu icon or on "Open".
        QTest::newRow("right click, sending")
            << int(Bubble::Msg_File) << me << int(Bubble::Files_Sending) << right << "body" << none;
        QTest::newRow("right click, failed text")
            << int(Bubble::Msg_Text) << me << int(Bubble::Files_Failed) << right << "body" << none;
        QTest::newRow("right click, menu icon")
            << int(Bubble::Msg_File) << she << int(Bubble::Files_Succeeded) << right << "menu" << none;
        QTest::newRow("right click, open")
            << int(Bubble::Msg_File) << me << int(Bubble::Files_Succeeded) << right << "open" << none;
        QTest::newRow("right click, file body")
            << int(Bubble::Msg_File) << me << int(Bubble::Files_Succeeded) << right << "body" << QStringList{"right"};
        QTest::newRow("right click, text body")
            << int(Bubble::Msg_Text) << she << int(Bubble::Files_Succeeded) << right << "body" << QStringList{"right"};
        // The body of a finished batch opens only when it came from the phone. The same click on a
        // batch of this computer does nothing.
        QTest::newRow("phone batch") << int(Bubble::Msg_Batch) << she << int(Bubble::Files_Succeeded) << left << "body"
                                     << QStringList{"left"};
        QTest::newRow("computer batch") << int(Bubble::Msg_Batch) << me << int(Bubble::Files_Succeeded) << left
                                        << "body" << none;
        QTest::newRow("menu icon") << int(Bubble::Msg_File) << she << int(Bubble::Files_Succeeded) << left << "menu"
                                   << QStringList{"menu"};
        QTest::newRow("open") << int(Bubble::Msg_File) << me << int(Bubble::Files_Succeeded) << left << "open"
                              << QStringList{"open"};
        QTest::newRow("name") << int(Bubble::Msg_File) << me << int(Bubble::Files_Succeeded) << left << "name"
                              << QStringList{"left"};
        QTest::newRow("file icon") << int(Bubble::Msg_File) << she << int(Bubble::Files_Succeeded) << left << "fileIcon"
                                   << QStringList{"left"};
        // The "body" spot lies near the upper left corner, off the name and the icon. A file opens
        // through those two, while a sent picture opens from its whole body.
        QTest::newRow("phone file body") << int(Bubble::Msg_File) << she << int(Bubble::Files_Succeeded) << left
                                         << "body" << none;
        QTest::newRow("phone file not finished")
            << int(Bubble::Msg_File) << she << int(Bubble::Files_Sending) << left << "menu" << none;
        QTest::newRow("sent picture") << int(Bubble::Msg_Picture) << me << int(Bubble::Files_Succeeded) << left
                                      << "body" << QStringList{"left"};
        QTest::newRow("waiting") << int(Bubble::Msg_Text) << me << int(Bubble::Files_Waiting) << left << "status"
                                 << none;
    }

    void hits()
    {
        QFETCH(int, kind);
        QFETCH(int, side);
        QFETCH(int, state);
        QFETCH(int, button);
        QFETCH(QString, area);
        QFETCH(QStringList, emitted);
        // A batch gets the plain file here, not a folder as in the other batch tests.
        const QString msg = kind == Bubble::Msg_Picture ? picturePath()
                            : kind == Bubble::Msg_Text  ? QStringLiteral("hello")
                                                        : filePath();
        // The progress of 40 keeps the sending rows below 100, where the pause button would be
        // gone.
        auto bubble = bubbleOf(Bubble::Msg_Type(kind), Bubble::User_Type(side), msg, Bubble::Files_Type(state), 40);
        QVERIFY(bubble);
        // Painted once before the areas are read and the click is sent, as a row on screen would
        // be.
        imageOf(bubble.get());
        const QRect body = BubbleAreas::body(*bubble);
        const int statusY = body.bottom() - 20;
        // Taken from the label the bubble has now, so it fits "Pause" and "Continue" alike. With
        // the body's right edge at 480 and a label 40 wide the text starts at 426.
        const int buttonStart = body.right() - 14 - BubbleAreas::drawnWidth(BubbleAreas::buttonLabel(*bubble));
        const QMap<QString, QPoint> points{
            {QStringLiteral("status"), BubbleAreas::statusIcon(*bubble).center()},
            {QStringLiteral("buttonStart"), QPoint(buttonStart, statusY)},
            {QStringLiteral("buttonStart+1"), QPoint(buttonStart + 1, statusY)},
            {QStringLiteral("body"), QPoint(body.left() + 3, body.top() + 5)},
            {QStringLiteral("menu"), BubbleAreas::menuIcon(*bubble).center()},
            {QStringLiteral("open"), BubbleAreas::openHit(*bubble).center()},
            {QStringLiteral("name"), BubbleAreas::nameHit(*bubble).topLeft() + QPoint(2, 2)},
            {QStringLiteral("fileIcon"), BubbleAreas::fileIcon(*bubble).center()},
        };
        // The map returns the point 0,0 for a name it doesn't hold. Without this check a misspelt
        // row that expects no signal would pass.
        QVERIFY(points.contains(area));
        const SignalCounts counts(bubble.get());
        QTest::mouseClick(bubble.get(), Qt::MouseButton(button), {}, points.value(area));
        // Compares the full list, so an extra signal or one sent twice fails as well as a missing
        // one.
        QCOMPARE(counts.emitted(), emitted);
    }

    // The hand shows over "Open" on a sent file and must change back to the arrow elsewhere. A
    // batch from the phone keeps the arrow, even at the spot where another card has "Open".
    void cursor()
    {
        auto file = bubbleOf(Bubble::Msg_File, Bubble::User_Me, filePath(), Bubble::Files_Succeeded);
        QVERIFY(file);
        moveMouse(file.get(), BubbleAreas::openHit(*file).center());
        QCOMPARE(file->cursor().shape(), Qt::PointingHandCursor);
        // Moved off "Open" on the same bubble, so this shows that the hand is taken back and not
        // just never set.
        moveMouse(file.get(), QPoint(file->m_frameRightRect.left() + 3, 5));
        QCOMPARE(file->cursor().shape(), Qt::ArrowCursor);

        auto batch = bubbleOf(Bubble::Msg_Batch, Bubble::User_She, filePath(), Bubble::Files_Succeeded);
        QVERIFY(batch);
        moveMouse(batch.get(), BubbleAreas::openHit(*batch).center());
        QCOMPARE(batch->cursor().shape(), Qt::ArrowCursor);
        moveMouse(batch.get(), batch->m_frameLeftRect.center());
        QCOMPARE(batch->cursor().shape(), Qt::ArrowCursor);

        // The time row isn't shown and has no clock set. The move event is sent to it directly, so
        // it doesn't have to be on screen.
        auto time = std::make_unique<Bubble>();
        time->setFixedWidth(kWidth);
        time->m_msgType = Bubble::Msg_Time;
        time->setFixedHeight(time->fontRect(QStringLiteral("0")).height());
        time->setText(QStringLiteral("0"), QStringLiteral("0"), QSize(), Bubble::User_Time);
        // Starts from the hand on purpose. With the default arrow the check below would pass even
        // if the move did nothing.
        time->setCursor(Qt::PointingHandCursor);
        moveMouse(time.get(), QPoint(kWidth / 2, 20));
        QCOMPARE(time->cursor().shape(), Qt::ArrowCursor);
    }

    void noticeHiddenOnceMoved()
    {
        // Declared before the bubble, so it is destroyed after it. If a check fails early, the
        // bubble is deleted first and takes itself out of its parent, and is not deleted a second
        // time.
        QWidget list;
        list.resize(kWidth + 50, 300);
        // No test writes gone.txt, so the press below meets a missing file.
        auto bubble = bubbleOf(Bubble::Msg_File, Bubble::User_Me, file(QStringLiteral("gone.txt")));
        QVERIFY(bubble);
        // A widget is hidden when it gets a new parent. Showing the list afterwards brings the
        // bubble back along with it.
        bubble->setParent(&list);
        bubble->move(0, 0);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The press alone raises the notice, without a release.
        QTest::mousePress(bubble.get(), Qt::LeftButton, {}, bubble->m_frameRightRect.center());
        QVERIFY(bubble->m_noFileTip);
        QVERIFY(bubble->m_noFileTip->isVisible());
        // A repaint in the same place must leave the notice up. Only the move that follows,
        // together with its paint, may hide it.
        bubble->repaint();
        QVERIFY(bubble->m_noFileTip->isVisible());
        bubble->move(0, 10);
        bubble->repaint();
        QVERIFY(bubble->m_noFileTip->isHidden());
        // Takes the bubble back from the list, so that the unique_ptr is its only owner again.
        bubble->setParent(nullptr);
    }

    void dragOut_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("target"); // "dir", "file" or ""
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("pasted");
        // A paste follows only when all three conditions hold: the file exists, the drop was a
        // copy, and the target is a folder. Each row below breaks one of them.
        QTest::newRow("copy into a folder") << true << "dir" << int(Qt::CopyAction) << true;
        QTest::newRow("copy, no target") << true << "" << int(Qt::CopyAction) << false;
        QTest::newRow("copy onto a file") << true << "file" << int(Qt::CopyAction) << false;
        QTest::newRow("ignored") << true << "dir" << int(Qt::IgnoreAction) << false;
        QTest::newRow("missing file") << false << "dir" << int(Qt::CopyAction) << false;
    }

    void dragOut()
    {
        QFETCH(bool, fileExists);
        QFETCH(QString, target);
        QFETCH(int, action);
        QFETCH(bool, pasted);
        const QString folder = file(QStringLiteral("dir"));
        // mkpath also succeeds when the folder is already there, so each row can run it again.
        QVERIFY(QDir().mkpath(folder));
        const QString plain = filePath();
        // Stays empty for a drop without a target.
        QUrl targetUrl;
        if (target == QLatin1String("dir")) {
            targetUrl = QUrl(QStringLiteral("file://") + folder);
        } else if (target == QLatin1String("file")) {
            targetUrl = QUrl::fromLocalFile(plain);
        }
        const QString dragged = fileExists ? picturePath() : file(QStringLiteral("gone.png"));
        auto bubble = bubbleOf(Bubble::Msg_Picture, Bubble::User_Me, dragged);
        QVERIFY(bubble);
        // The hooks keep their records outside the bubble, so what earlier rows left is cleared
        // first. The script with the target and the drop action must be in place before the mouse
        // events start the drag.
        qelu_file_manager::HostHooks::clearPasteCalls();
        Zarn::TestHooks::clearFileDragProgress();
        Zarn::TestHooks::scriptFileDrag(Zarn::TestHooks::ScriptedDrag{targetUrl, Qt::DropAction(action)});

        const QPoint inside = bubble->m_frameRightRect.center();
        // The drag starts on the move, not on the press: a single pixel with the left button held
        // is enough.
        QTest::mousePress(bubble.get(), Qt::LeftButton, {}, inside);
        moveMouse(bubble.get(), inside + QPoint(1, 0), Qt::LeftButton);
        // Takes the script away once the drag has run, so it doesn't reach a later row.
        Zarn::TestHooks::scriptFileDrag(std::nullopt);

        // A drag that ran reports 100 once. For the missing file no drag starts, so nothing is
        // reported.
        QCOMPARE(Zarn::TestHooks::fileDragProgress(), fileExists ? QList<int>{100} : QList<int>{});
        QVERIFY(!bubble->m_dragServer);
        QVERIFY(bubble->m_dragTargetPath.isEmpty());
        const QList<qelu_file_manager::HostHooks::PasteCall> calls = qelu_file_manager::HostHooks::pasteCalls();
        // Checked for every row, so a paste that should not have happened fails here, and
        // calls.at(0) below is reached only when there is one.
        QCOMPARE(calls.size(), pasted ? 1 : 0);
        if (pasted) {
            QCOMPARE(calls.at(0).sender, bubble.get());
            QCOMPARE(calls.at(0).action, YvfmGlobal::CopyAction);
            QCOMPARE(calls.at(0).target.toLocalFile(), folder);
            QCOMPARE(calls.at(0).list.size(), 1);
            QCOMPARE(calls.at(0).list.at(0).toLocalFile(), dragged);
        }
        // The drag ended the press: a second move starts nothing.
        moveMouse(bubble.get(), inside + QPoint(2, 0), Qt::LeftButton);
        // Still a single report after another move with the button held, or none for the missing
        // file.
        QCOMPARE(Zarn::TestHooks::fileDragProgress().size(), fileExists ? 1 : 0);
        QTest::mouseRelease(bubble.get(), Qt::LeftButton, {}, inside);
    }

    // Texts wrap at word boundaries, and inside a word only where the word is longer than its line; a file's name
    // is shortened once, in its middle, and keeps its end; bubbles of the narrowest panel keep their cards inside.
    void readsWhole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("content");
        const QString words = QStringLiteral("Please send the signed contract before the meeting and the slides about "
                                             "transportation infrastructure wraps");
        const QString card = QStringLiteral("quarterly_report_of_the_regional_sales_teams_2026_final_card.txt");
        // Two widths, two sides and three contents make 12 rows. The narrow width is the one the
        // bubble class itself names as its smallest.
        for (const int width : {kWidth, Bubble::kSmallestWidth}) {
            const QByteArray at = QByteArray(" at ") + QByteArray::number(width);
            for (const int side : {int(Bubble::User_She), int(Bubble::User_Me)}) {
                const QByteArray from = side == Bubble::User_She ? " from the phone" : " from this computer";
                QTest::newRow(QByteArray("words" + from + at).constData())
                    << int(Bubble::Msg_Text) << side << width << words;
                // Ninety letters without a space leave no word boundary to break at, so this text
                // has to be cut inside the word.
                QTest::newRow(QByteArray("one long word" + from + at).constData())
                    << int(Bubble::Msg_Text) << side << width << QString(90, QLatin1Char('w'));
                QTest::newRow(QByteArray("long file name" + from + at).constData())
                    << int(Bubble::Msg_File) << side << width << card;
            }
        }
    }

    void readsWhole()
    {
        QFETCH(int, kind);
        QFETCH(int, side);
        QFETCH(int, width);
        QFETCH(QString, content);
        const bool card = kind == Bubble::Msg_File;
        const QString msg = card ? file(content) : content;
        if (card) {
            // An empty file is enough: the card needs its name on disk, not its content. It is
            // closed when out goes out of scope, before the bubble is built.
            QFile out(msg);
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        auto bubble = bubbleOf(Bubble::Msg_Type(kind), Bubble::User_Type(side), msg, Bubble::Files_Succeeded, 0, width);
        QVERIFY(bubble);

        const QRect body = BubbleAreas::body(*bubble);
        // The body has to fit in the widget at both widths, since anything beyond its edge would
        // be cut off.
        QVERIFY(QRect(0, 0, width, bubble->height()).contains(body));
        const QRect area = BubbleAreas::text(*bubble);
        QStringList lines;
        for (const DrawnText& item : textsPaintedBy(bubble.get())) {
            if (area.contains(item.baseline.toPoint())) {
                lines << item.text;
                // The room for a line runs from its start to the body's right edge, with 1 added
                // because right() is the last column inside. A body ending at 299 and a line
                // starting at 20 leave 280 pixels.
                QVERIFY2(QFontMetricsF(BubbleAreas::font14()).horizontalAdvance(item.text) <=
                             body.right() - item.baseline.x() + 1,
                         qPrintable(item.text));
            }
        }
        QVERIFY(!lines.isEmpty());
        if (!card) {
            // Joined at the breaks, the lines give back the text: no word was cut but the one longer than a line.
            const QString separator = content.contains(QLatin1Char(' ')) ? QStringLiteral(" ") : QString();
            QStringList trimmed;
            for (const QString& line : qAsConst(lines)) {
                // A line may keep the space it was broken at. Without the trimming that space
                // would be doubled by the join.
                trimmed << line.trimmed();
            }
            QCOMPARE(trimmed.join(separator), content);
            // A text that fitted on one line would make the comparison above hold without any
            // wrapping.
            QCOMPARE(lines.size() > 1, true);
            return;
        }
        QVERIFY(body.contains(BubbleAreas::fileIcon(*bubble)));
        QVERIFY(lines.size() <= 2);
        // Joined without a separator, since the break in a file's name adds no character. The
        // result must be exactly what the bubble reports as its caption.
        const QString caption = lines.join(QString());
        QCOMPARE(caption, bubble->caption());
        // 0x2026 is the ellipsis. Exactly one means that the name was shortened once, not once per
        // line.
        QCOMPARE(caption.count(QChar(0x2026)), 1);
        // The part before the ellipsis must begin the real name and the part after it must end it.
        // "quarterly…card.txt" splits into "quarterly" and "card.txt", and both fit the file's
        // name.
        QVERIFY(content.startsWith(caption.section(QChar(0x2026), 0, 0)));
        QVERIFY(caption.endsWith(QStringLiteral("card.txt")));
        QVERIFY(content.endsWith(caption.section(QChar(0x2026), 1)));
    }
};

// Supplies a main function with a QApplication, which the widgets need. The moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestHistoryPaint)
#include "tst_history_paint.moc"
