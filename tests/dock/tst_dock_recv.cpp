// The receiving side of fast transfer over the fake daemon: offer tips, the user's answers, receive windows and the
// daemon's events of a task, the grid of at most ten dialogs, and untrusted names and thumbnails. The grid's places
// are a pure function; the rest runs on an X server whose screen size the test's registration chooses.
#include "backgroundqueue.h"
#include "clientsettings.h"
#include "cornerplacement.h"
#include "craftedpicturerow.h"
#include "customiconlabel.h"
#include "dockappletprobe.h"
#include "fakedaemon.h"
#include "fasttransfer.h"
#include "ftrecvtip.h"
#include "logcapture.h"
#include "pairdeskwidget.h"
#include "processmemory.h"
#include "receivegrid.h"
#include "transferresult.h"
#include "zidedurededereceivewidget.h"

#include "zarn/widget/yvprogressbar.h"

#include <QApplication>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QX11Info>
#include <QtEndian>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

using DockAppletProbe::calls;
using Zarn::Widget::YvAbstractDialog;

namespace {

constexpr quint64 kTask = 4000000001;

QString pngBase64(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

QString solidPng(int side, const QColor& colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return pngBase64(image);
}

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray body = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return chunk + body + crc;
}

// A valid PNG start of 100 bytes whose header declares side x side pixels.
QString hugePngBase64(quint32 side)
{
    QByteArray header(13, '\0');
    qToBigEndian(side, header.data());
    qToBigEndian(side, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    png += pngChunk("IDAT", QByteArray(100 - png.size() - 12, '\x01'));
    return QString::fromLatin1(png.toBase64());
}

QString offerInfo(const QString& sender, int fileType, const QString& top, const QString& bottom = QString())
{
    const QJsonObject offer{
        {"senderName", sender}, {"base64Top", top}, {"base64Bottom", bottom}, {"fileType", fileType}};
    return QString::fromUtf8(QJsonDocument(offer).toJson(QJsonDocument::Compact));
}

template <typename Window> QList<Window*> windows()
{
    QList<Window*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<Window*>(widget);
        if (window && window->isVisible()) {
            found.append(window);
        }
    }
    return found;
}

// The thumbnails of the window, decoded off the GUI thread, are shown.
bool thumbnailsShown(QWidget* window, int timeoutMs = 10000)
{
    auto* label = window->findChild<CustomIconLabel*>();
    return label && QTest::qWaitFor([label] { return !label->findChild<BackgroundQueue*>(); }, timeoutMs);
}

FTRecvTip* tipOf(quint64 taskId)
{
    for (FTRecvTip* tip : windows<FTRecvTip>()) {
        if (tip->m_taskId == taskId) {
            return tip;
        }
    }
    return nullptr;
}

QString summaryOf(QWidget* dialog)
{
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("summaryLabel"));
    return label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("<rich text>");
}

QString messageOf(ZidedurEdedeReceiveWidget* window)
{
    auto* label = window->findChild<QLabel*>(QStringLiteral("messageLabel"));
    return label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("<rich text>");
}

QAction* menuEntry(FTRecvTip* tip, const QString& text)
{
    for (QAction* action : tip->findChild<QMenu*>()->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

QString confirmCall(bool accepted, quint64 taskId, const QString& folder = QString())
{
    return QStringLiteral("zidedurEdedeConfirm(%1, %2, %3)")
        .arg(accepted ? QStringLiteral("true") : QStringLiteral("false"), QString::number(taskId), folder);
}

QString defaultFolder()
{
    return QDir::homePath() + QStringLiteral("/Downloads/无线投送");
}

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Sets the X screen's work area as a desktop's panels do, and waits until the screen reports it.
bool setWorkArea(const QRect& area)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"),
                 QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                 QStringLiteral("%1, %2, %3, %4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())});
    return xprop.waitForFinished(30000) && xprop.exitCode() == 0 &&
           QTest::qWaitFor([&area] { return availableArea() == area; }, 30000);
}

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The top-level window that the X server shows at the global point, where a click there lands; null when it is
// none of this program's.
QWidget* shownAt(const QPoint& global)
{
    xcb_connection_t* connection = QX11Info::connection();
    const QPoint pixel = global * qApp->devicePixelRatio();
    const xcb_window_t root = QX11Info::appRootWindow();
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, root, root, qint16(pixel.x()), qint16(pixel.y())),
            nullptr),
        &std::free);
    if (!reply || reply->child == XCB_NONE) {
        return nullptr;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->internalWinId() == reply->child) {
            return window;
        }
    }
    return nullptr;
}

// A point of the button, on its middle column, that the X server shows in the button's window: where the user can
// click it; none when other windows cover all of them.
std::optional<QPoint> clickablePoint(const QWidget* button)
{
    if (!button->isVisible()) {
        return std::nullopt;
    }
    for (int y = button->height() - 1; y >= 0; --y) {
        const QPoint point(button->width() / 2, y);
        if (shownAt(button->mapToGlobal(point)) == button->window()) {
            return point;
        }
    }
    return std::nullopt;
}

QPushButton* buttonOf(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

// Both buttons of the tip can be clicked where they are on the screen.
bool answerable(FTRecvTip* tip)
{
    return clickablePoint(buttonOf(tip, "declineButton")) && clickablePoint(buttonOf(tip, "acceptButton"));
}

// A user's click on the button where the screen shows it; false when no part of it can be clicked.
bool clickOnScreen(QWidget* button)
{
    const std::optional<QPoint> point = clickablePoint(button);
    if (!point) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, *point);
    return true;
}

// When each offer reached this process over the bus, and when the tip of each was shown or hidden, on one clock in
// milliseconds: the first time of each.
class OfferTimes : public QObject
{
    Q_OBJECT

public:
    OfferTimes()
    {
        m_clock.start();
        QDBusConnection::sessionBus().connect(
            QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
            QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("sigTransferResult"), this,
            SLOT(onTransferResult(QDBusMessage)));
        qApp->installEventFilter(this);
    }
    ~OfferTimes() override { qApp->removeEventFilter(this); }

    QMap<quint64, qint64> arrived;
    QMap<quint64, qint64> shown;
    QMap<quint64, qint64> hidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* tip = qobject_cast<FTRecvTip*>(watched);
        if (tip && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            QMap<quint64, qint64>& times = event->type() == QEvent::Show ? shown : hidden;
            if (!times.contains(tip->m_taskId)) {
                times.insert(tip->m_taskId, m_clock.elapsed());
            }
        }
        return false;
    }

private slots:
    void onTransferResult(const QDBusMessage& message)
    {
        TransferResult result;
        message.arguments().value(0).value<QDBusArgument>() >> result;
        if (result.code == QLatin1String("182001") && !arrived.contains(result.taskId)) {
            arrived.insert(result.taskId, m_clock.elapsed());
        }
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

class TestDockRecv : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    std::optional<LogCapture> m_log;
    std::optional<DaemonSignalBarrier> m_barrier;
    std::unique_ptr<PairdeskWidget> m_applet;

    bool pass() { return m_barrier->pass(m_fake); }

    bool result(const QString& code, quint64 taskId, const QString& info = QString(), quint64 size = 0,
                int progress = 0)
    {
        return m_fake.emitTransferResult(0, info, code, size, taskId, progress, 0) && pass();
    }

    // An offer of five files from Studio with one 64 px thumbnail.
    bool offer(quint64 taskId, const QString& code = QStringLiteral("182001"), const QString& sender = "Studio")
    {
        return result(code, taskId, offerInfo(sender, 3, solidPng(64, Qt::darkCyan)), 5);
    }

    FastTransfer* receiver() const { return m_applet->findChild<FastTransfer*>(); }
    QList<YvAbstractDialog*> placed() const { return receiver()->recvDialogs(); }

    QList<ZidedurEdedeReceiveWidget*> receiveWindows() const
    {
        QList<ZidedurEdedeReceiveWidget*> found;
        for (YvAbstractDialog* dialog : placed()) {
            if (auto* window = qobject_cast<ZidedurEdedeReceiveWidget*>(dialog)) {
                found.append(window);
            }
        }
        return found;
    }

    // An accepted offer of kTask: its receive window, with no calls recorded so far.
    ZidedurEdedeReceiveWidget* receiving()
    {
        if (!offer(kTask)) {
            return nullptr;
        }
        menuEntry(tipOf(kTask), QStringLiteral("Save to desktop"))->trigger();
        if (!m_fake.clear() || receiveWindows().size() != 1) {
            return nullptr;
        }
        return receiveWindows().constFirst();
    }

    static QList<QWidget*> shownDialogs()
    {
        QList<QWidget*> dialogs;
        for (FTRecvTip* tip : windows<FTRecvTip>()) {
            dialogs.append(tip);
        }
        for (ZidedurEdedeReceiveWidget* window : windows<ZidedurEdedeReceiveWidget>()) {
            dialogs.append(window);
        }
        return dialogs;
    }

    // Every dialog lies inside the work area and covers no other.
    static bool insideAndApart(const QList<QWidget*>& dialogs)
    {
        for (const QWidget* dialog : dialogs) {
            if (!availableArea().contains(dialog->frameGeometry())) {
                return false;
            }
            for (const QWidget* other : dialogs) {
                if (other != dialog && other->frameGeometry().intersects(dialog->frameGeometry())) {
                    return false;
                }
            }
        }
        return true;
    }

    // calls(m_fake) once the applet's calls so far have reached the fake.
    QStringList callsSoFar()
    {
        pass();
        return calls(m_fake);
    }

    // The grid's places need no applet.
    static bool needsApplet() { return QTest::currentTestFunction() != QLatin1String("grid"); }

private slots:
    void initTestCase()
    {
        m_log.emplace();
        m_barrier.emplace();
    }

    void init()
    {
        if (!needsApplet()) {
            return;
        }
        QVERIFY(m_fake.start());
        m_applet = std::make_unique<PairdeskWidget>();
        QVERIFY(pass());
        QVERIFY(m_fake.clear());
    }

    void cleanup()
    {
        if (!needsApplet()) {
            return;
        }
        m_applet.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir(defaultFolder()).removeRecursively();
        m_fake.stop();
    }

    // The tip's top-left of every place; a window's top is 24 px higher. Off-screen places of the column-by-rows
    // formula are left out: each column holds the rows whose receive window fits. Where more than one column fits,
    // the last one is left to the notices. The first place keeps the corner windows' gap from the area's right and
    // bottom edges, and every window that gap from the others.
    void grid_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QPoint>("first");
        QTest::addColumn<QPoint>("last");

        QTest::newRow("1920 x 1040") << QRect(0, 0, 1920, 1040) << 10 << QPoint(1530, 842) << QPoint(750, 620);
        QTest::newRow("2560 x 1040") << QRect(0, 0, 2560, 1040) << 10 << QPoint(2170, 842) << QPoint(1390, 620);
        QTest::newRow("1366 x 768") << QRect(0, 0, 1366, 768) << 6 << QPoint(976, 570) << QPoint(586, 126);
        QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 768) << 3 << QPoint(634, 570) << QPoint(634, 126);
        QTest::newRow("800 x 600") << QRect(0, 0, 800, 600) << 2 << QPoint(410, 402) << QPoint(410, 180);
        QTest::newRow("2560 x 1400 at (1920, 0)")
            << QRect(1920, 0, 2560, 1400) << 10 << QPoint(4090, 1202) << QPoint(3700, 536);
        QTest::newRow("300 x 150") << QRect(0, 0, 300, 150) << 0 << QPoint() << QPoint();
        QTest::newRow("below a top panel: 1920 x 1000 at (0, 40)")
            << QRect(0, 40, 1920, 1000) << 10 << QPoint(1530, 842) << QPoint(750, 620);
        QTest::newRow("a window and a gap high but 1 px: 1920 x 221")
            << QRect(0, 0, 1920, 221) << 0 << QPoint() << QPoint();
        QTest::newRow("a window and a gap high: 1920 x 222")
            << QRect(0, 0, 1920, 222) << 3 << QPoint(1530, 24) << QPoint(750, 24);
    }

    void grid()
    {
        QFETCH(QRect, area);
        QFETCH(int, capacity);
        QFETCH(QPoint, first);
        QFETCH(QPoint, last);

        QCOMPARE(ReceiveGrid::shapeOf(area).capacity, capacity);
        QVERIFY(!gridPlace(capacity, area));
        QVERIFY(!gridPlace(-1, area));
        QList<QRect> places;
        for (int n = 0; n < capacity; ++n) {
            const std::optional<QPoint> place = gridPlace(n, area);
            QVERIFY2(place, qPrintable(QString::number(n)));
            const QRect tip(*place, QSize(ReceiveGrid::kTipWidth, ReceiveGrid::kTipHeight));
            const QRect window(tip.bottomLeft() - QPoint(0, ReceiveGrid::kWindowHeight - 1),
                               QSize(ReceiveGrid::kTipWidth, ReceiveGrid::kWindowHeight));
            QVERIFY2(area.contains(tip) && area.contains(window), qPrintable(QString::number(n)));
            QCOMPARE(window.bottom(), tip.bottom());
            for (const QRect& other : places) {
                const int gap = CornerPlacement::kGap;
                QVERIFY2(!other.adjusted(-gap, -gap, gap, gap).intersects(window), qPrintable(QString::number(n)));
            }
            places.append(window);
        }
        if (capacity > 0) {
            QCOMPARE(*gridPlace(0, area), first);
            QCOMPARE(*gridPlace(capacity - 1, area), last);
            const QRect corner(first, QSize(ReceiveGrid::kTipWidth, ReceiveGrid::kTipHeight));
            QCOMPARE(area.right() - corner.right(), CornerPlacement::kGap);
            QCOMPARE(area.bottom() - corner.bottom(), CornerPlacement::kGap);
        }
    }

    void offerTip()
    {
        QVERIFY(m_fake.emitTransferResult(0, offerInfo("Studio", 3, solidPng(64, Qt::darkCyan)),
                                          QStringLiteral("182001"), 5, kTask, 0, 0));
        const int linesBefore = m_log->lines().size();
        QVERIFY(pass());
        FTRecvTip* tip = tipOf(kTask);
        QVERIFY(tip);
        QCOMPARE(summaryOf(tip), QStringLiteral("5 files from Studio"));
        QCOMPARE(tip->size(), QSize(380, 188));
        QCOMPARE(tip->pos(), *gridPlace(0, availableArea()));
        QVERIFY(tip->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(thumbnailsShown(tip));
        const QStringList logged = m_log->lines().mid(linesBefore);
        QCOMPARE(logged.filter(QStringLiteral("base64Bottom转化失败！")).size(), 1);
        QCOMPARE(logged.filter(QStringLiteral("base64Top转化失败！")).size(), 0);
        // The thumbnail, 64 px and centred, is painted.
        const QImage thumbnails = tip->findChild<CustomIconLabel*>()->grab().toImage();
        QCOMPARE(thumbnails.pixelColor(32, 32), QColor(Qt::darkCyan));
        QCOMPARE(callsSoFar(), QStringList());

        // The bus carries the count as an unsigned 64-bit number.
        QVERIFY(result(QStringLiteral("182001"), kTask + 1, offerInfo("Studio", 3, QString()), 5000000000));
        QCOMPARE(summaryOf(tipOf(kTask + 1)), QStringLiteral("2147483647 files from Studio"));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("Save to desktop") << "Save to desktop" << QDir::homePath() + "/Desktop" << true;
        QTest::newRow("Save to DeZadiv folder") << "Save to DeZadiv folder" << defaultFolder() << true;
        QTest::newRow("Decline") << "Decline" << QString() << false;
        QTest::newRow("Escape") << "Escape" << QString() << false;
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, folder);
        QFETCH(bool, accepted);

        QVERIFY(offer(kTask));
        QPointer<FTRecvTip> tip = tipOf(kTask);
        QVERIFY(tip);
        if (answer == QLatin1String("Decline")) {
            tip->findChild<QPushButton*>(QStringLiteral("declineButton"))->click();
        } else if (answer == QLatin1String("Escape")) {
            QTest::keyClick(tip, Qt::Key_Escape);
        } else {
            menuEntry(tip, answer)->trigger();
        }
        QCOMPARE(callsSoFar(), QStringList{confirmCall(accepted, kTask, folder)});
        QTRY_VERIFY(tip.isNull());
        QCOMPARE(receiveWindows().size(), accepted ? 1 : 0);
        QCOMPARE(placed().size(), accepted ? 1 : 0);
        if (folder == defaultFolder()) {
            QVERIFY(QFileInfo(folder).isDir());
        }
    }

    // The accept button opens the save menu just below its left corner where there is room; left alone, the menu
    // closes by its timer.
    void saveMenu()
    {
        QVERIFY(offer(kTask));
        FTRecvTip* tip = tipOf(kTask);
        // Where the whole menu fits below the button.
        tip->move(100, 100);
        auto* accept = tip->findChild<QPushButton*>(QStringLiteral("acceptButton"));
        accept->click();
        auto* menu = tip->findChild<QMenu*>();
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), accept->mapToGlobal(QPoint(0, accept->height())));
        QStringList entries;
        for (QAction* action : menu->actions()) {
            entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(entries, (QStringList{"Save to DeZadiv folder", "-", "Save to desktop"}));
        auto* timer = tip->findChild<QTimer*>();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 2000);
        // The pointer in the menu holds it open; leaving it starts the 2 s again.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(menu, &enter);
        QVERIFY(!timer->isActive());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(menu, &leave);
        QVERIFY(timer->isActive());
        timer->stop();
        QMetaObject::invokeMethod(timer, "timeout");
        QVERIFY(!menu->isVisible());
        QVERIFY(tip->isVisible());
        QCOMPARE(callsSoFar(), QStringList());
    }

    void receiveEvents_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("sent");

        const QStringList none;
        QTest::newRow("182003 40: the bar at 40") << "182003"
                                                  << "bar 40" << none;
        QTest::newRow("182004: the window goes") << "182004"
                                                 << "gone" << none;
        QTest::newRow("182002: failed") << "182002"
                                        << "Failed: Fail to transfer 5 files from Studio" << none;
        QTest::newRow("182005: canceled") << "182005"
                                          << "Canceled: 5 files from Studio were canceled to transfer" << none;
        QTest::newRow("182006: no tip to time out") << "182006"
                                                    << "bar 0" << none;
        QTest::newRow("Cancel") << "Cancel"
                                << "gone" << QStringList{"zidedurEdedeCancel(4000000001)"};
    }

    void receiveEvents()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QFETCH(QStringList, sent);

        QPointer<ZidedurEdedeReceiveWidget> window = receiving();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(380, 212));
        if (code == QLatin1String("Cancel")) {
            window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        } else {
            QVERIFY(result(code, kTask, QString(), 0, 40));
        }
        QCOMPARE(callsSoFar(), sent);
        if (shown == QLatin1String("gone")) {
            QVERIFY(window.isNull() || !window->isVisible());
            QVERIFY(placed().isEmpty());
            QTRY_VERIFY(window.isNull());
            return;
        }
        QVERIFY(window->isVisible());
        QCOMPARE(placed(), QList<YvAbstractDialog*>{window.data()});
        if (shown.startsWith(QLatin1String("bar "))) {
            auto* bar = window->findChild<Zarn::Widget::YvProgressBar*>(QStringLiteral("progressBar"));
            QCOMPARE(bar->value(), shown.mid(4).toInt());
            return;
        }
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("stateLabel"))->text() + ": " + messageOf(window), shown);
        QVERIFY(!window->findChild<Zarn::Widget::YvProgressBar*>());
        // A later progress changes nothing; "OK" closes the window.
        QVERIFY(result(QStringLiteral("182003"), kTask, QString(), 0, 70));
        QVERIFY(!window->findChild<Zarn::Widget::YvProgressBar*>());
        window->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        QVERIFY(placed().isEmpty());
        QTRY_VERIFY(window.isNull());
        QCOMPARE(callsSoFar(), sent);
    }

    void tipEvents_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("182005: the sender stopped") << "182005";
        QTest::newRow("182006: the daemon stopped waiting") << "182006";
    }

    void tipEvents()
    {
        QFETCH(QString, code);
        QVERIFY(offer(kTask));
        QVERIFY(offer(kTask + 1));
        QPointer<FTRecvTip> tip = tipOf(kTask);
        QVERIFY(result(code, kTask));
        QVERIFY(placed().size() == 1 && placed().constFirst() == tipOf(kTask + 1));
        QCOMPARE(tipOf(kTask + 1)->pos(), *gridPlace(0, availableArea()));
        QTRY_VERIFY(tip.isNull());
        // Other codes of a task without a dialog change nothing.
        for (const QString& other : {"182002", "182003", "182004", "182005", "182006"}) {
            QVERIFY(result(other, kTask));
        }
        QCOMPARE(placed().size(), 1);
        QCOMPARE(callsSoFar(), QStringList());
    }

    // Escape hides nothing while receiving; in a result view it is "OK".
    void escapeInViews_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("stays");
        QTest::newRow("receiving") << QString() << true;
        QTest::newRow("failed") << "182002" << false;
        QTest::newRow("canceled") << "182005" << false;
    }

    void escapeInViews()
    {
        QFETCH(QString, before);
        QFETCH(bool, stays);

        QPointer<ZidedurEdedeReceiveWidget> window = receiving();
        QVERIFY(window);
        if (!before.isEmpty()) {
            QVERIFY(result(before, kTask));
        }
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(window);
        QCOMPARE(window->isVisible(), stays);
        QCOMPARE(placed().size(), stays ? 1 : 0);
        QCOMPARE(callsSoFar(), QStringList());
        if (!stays) {
            QTRY_VERIFY(window.isNull());
        }
    }

    // The same account's offers are saved without asking.
    void autoSave()
    {
        QVERIFY(!QFileInfo::exists(defaultFolder()));
        QVERIFY(offer(kTask, QStringLiteral("182007")));
        QCOMPARE(callsSoFar(), QStringList{confirmCall(true, kTask, defaultFolder())});
        QVERIFY(QFileInfo(defaultFolder()).isDir());
        QVERIFY(windows<FTRecvTip>().isEmpty());
        QCOMPARE(receiveWindows().size(), 1);
        ZidedurEdedeReceiveWidget* window = receiveWindows().constFirst();
        QVERIFY(window->isVisible());
        const QPoint place = *gridPlace(0, availableArea());
        QCOMPARE(window->geometry(), QRect(place.x(), place.y() - 24, 380, 212));
    }

    // A gap closes: every later dialog takes the place of its new index, standing on the place's bottom edge.
    void gapClosing()
    {
        const QRect area = availableArea();
        for (quint64 id : {1, 2, 3}) {
            QVERIFY(offer(id));
        }
        tipOf(2)->findChild<QPushButton*>(QStringLiteral("declineButton"))->click();
        QCOMPARE(tipOf(3)->pos(), *gridPlace(1, area));
        QVERIFY(offer(4));
        QCOMPARE(tipOf(4)->pos(), *gridPlace(2, area));
        QCOMPARE(placed().size(), 3);

        const QRect tipFrame = tipOf(1)->frameGeometry();
        menuEntry(tipOf(1), QStringLiteral("Save to desktop"))->trigger();
        ZidedurEdedeReceiveWidget* window = receiveWindows().constFirst();
        QCOMPARE(window->frameGeometry().bottom(), tipFrame.bottom());
        QCOMPARE(window->frameGeometry().left(), tipFrame.left());

        // The window's place goes to the tips after it; a window that moves back stands on its new place too.
        menuEntry(tipOf(4), QStringLiteral("Save to desktop"))->trigger();
        QVERIFY(result(QStringLiteral("182004"), 1));
        QCOMPARE(tipOf(3)->pos(), *gridPlace(0, area));
        ZidedurEdedeReceiveWidget* moved = receiveWindows().constFirst();
        QCOMPARE(moved->geometry().bottomLeft(), *gridPlace(1, area) + QPoint(0, ReceiveGrid::kTipHeight - 1));
    }

    // Tips of one pile on the last place of area, from the lowest up, are shown there, inside the area, each above the
    // one under it, and each can be answered where it is on the screen.
    static bool shownPiled(const QList<quint64>& pile, const QRect& area)
    {
        const QPoint last = *gridPlace(ReceiveGrid::shapeOf(area).capacity - 1, area);
        for (int level = 0; level < pile.size(); ++level) {
            FTRecvTip* tip = tipOf(pile.at(level));
            if (!tip || tip->x() != last.x() || !area.contains(tip->frameGeometry()) || !answerable(tip) ||
                (level > 0 && tip->y() >= tipOf(pile.at(level - 1))->y())) {
                qWarning() << "tip" << pile.at(level) << "is not shown in the pile"
                           << (tip ? tip->geometry() : QRect());
                return false;
            }
        }
        return true;
    }

    // An offer that finds the grid full is shown at once, piled on the last place over the tip there; one that the
    // daemon stops waiting for, or that its sender stops, leaves the pile unanswered. A place that frees goes to the
    // lowest tip of the pile.
    void gridFull()
    {
        const QRect area = availableArea();
        const int capacity = ReceiveGrid::shapeOf(area).capacity;
        QCOMPARE(capacity, 10);
        for (int n = 0; n < capacity; ++n) {
            QVERIFY(offer(100 + n));
        }
        for (quint64 id : {200, 201, 202}) {
            QVERIFY(offer(id));
        }
        QCOMPARE(callsSoFar(), QStringList());
        const quint64 lastTip = 100 + capacity - 1;
        QVERIFY(shownPiled({lastTip, 200, 201, 202}, area));
        QVERIFY(result(QStringLiteral("182006"), 200));
        QVERIFY(result(QStringLiteral("182005"), 201));
        QTRY_VERIFY(!tipOf(200) && !tipOf(201));
        QVERIFY(shownPiled({lastTip, 202}, area));

        // Accepting keeps the place for the receive window; declining frees it.
        menuEntry(tipOf(100), QStringLiteral("Save to desktop"))->trigger();
        QVERIFY(shownPiled({lastTip, 202}, area));
        tipOf(105)->findChild<QPushButton*>(QStringLiteral("declineButton"))->click();
        QCOMPARE(callsSoFar(), (QStringList{confirmCall(true, 100, QDir::homePath() + QStringLiteral("/Desktop")),
                                            confirmCall(false, 105)}));
        FTRecvTip* piled = tipOf(202);
        QVERIFY(piled);
        QCOMPARE(placed().size(), capacity);
        QCOMPARE(placed().constLast(), piled);
        QCOMPARE(piled->pos(), *gridPlace(capacity - 1, area));
        menuEntry(piled, QStringLiteral("Save to desktop"))->trigger();
        QCOMPARE(callsSoFar().constLast(), confirmCall(true, 202, QDir::homePath() + QStringLiteral("/Desktop")));
    }

    // An offer saved without asking is accepted at once while the grid is full: its window takes the last tip's
    // place, and that tip is piled over it, both with their buttons in view.
    void autoSaveWhileFull()
    {
        const QRect area = availableArea();
        const int capacity = ReceiveGrid::shapeOf(area).capacity;
        for (int n = 0; n < capacity; ++n) {
            QVERIFY(offer(100 + n));
        }
        QVERIFY(offer(kTask, QStringLiteral("182007")));
        QCOMPARE(callsSoFar(), QStringList{confirmCall(true, kTask, defaultFolder())});
        QCOMPARE(receiveWindows().size(), 1);
        ZidedurEdedeReceiveWidget* window = receiveWindows().constFirst();
        QVERIFY(window->isVisible());
        QCOMPARE(window->geometry().bottomLeft(),
                 *gridPlace(capacity - 1, area) + QPoint(0, ReceiveGrid::kTipHeight - 1));
        FTRecvTip* piled = tipOf(100 + capacity - 1);
        QVERIFY(piled);
        QCOMPARE(piled->x(), window->x());
        QVERIFY(piled->frameGeometry().bottom() < window->frameGeometry().bottom());
        QVERIFY(answerable(piled));
        QVERIFY(clickablePoint(buttonOf(window, "cancelButton")));
        QVERIFY(result(QStringLiteral("182003"), kTask, QString(), 0, 40));

        // A freed place goes to the piled tip; the window stays last.
        tipOf(103)->findChild<QPushButton*>(QStringLiteral("declineButton"))->click();
        QCOMPARE(tipOf(100 + capacity - 1)->pos(), *gridPlace(capacity - 2, area));
        QCOMPARE(placed().constLast(), window);
        QCOMPARE(window->geometry().bottomLeft(),
                 *gridPlace(capacity - 1, area) + QPoint(0, ReceiveGrid::kTipHeight - 1));
        QVERIFY(result(QStringLiteral("182004"), kTask, QString(), 0, 100));
        QVERIFY(receiveWindows().isEmpty());
    }

    void senderMarkup()
    {
        QVERIFY(offer(kTask, QStringLiteral("182001"), QStringLiteral("<img src=x>Bob")));
        FTRecvTip* tip = tipOf(kTask);
        QCOMPARE(summaryOf(tip), QStringLiteral("5 files from <img src=x>Bob"));
        auto* label = tip->findChild<QLabel*>(QStringLiteral("summaryLabel"));
        // Shown whole, it needs no tooltip.
        QCOMPARE(label->toolTip(), QString());

        menuEntry(tip, QStringLiteral("Save to desktop"))->trigger();
        QVERIFY(result(QStringLiteral("182002"), kTask));
        QCOMPARE(messageOf(receiveWindows().constFirst()),
                 QStringLiteral("Fail to transfer 5 files from <img src=x>Bob"));
    }

    void thumbnailPlace_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<QString>("top");
        QTest::addColumn<bool>("shown");

        const QString png = solidPng(64, Qt::darkCyan);
        QTest::newRow("photos without thumbnails") << 0 << QString() << false;
        QTest::newRow("files without thumbnails") << 3 << QString() << false;
        QTest::newRow("folders: the folder icon") << 2 << QString() << true;
        QTest::newRow("photos with a thumbnail") << 0 << png << true;
    }

    // A tip keeps the thumbnails' square only for something to show in it; without it the texts move left.
    void thumbnailPlace()
    {
        QFETCH(int, fileType);
        QFETCH(QString, top);
        QFETCH(bool, shown);

        FTRecvTip tip(kTask, QStringLiteral("Studio"), 2, top, QString(), fileType, this);
        tip.show();
        auto* thumbnails = tip.findChild<CustomIconLabel*>(QStringLiteral("thumbnails"));
        QCOMPARE(thumbnails->isVisible(), shown);
        const int textLeft = tip.findChild<QLabel*>(QStringLiteral("summaryLabel"))->x();
        QCOMPARE(textLeft, shown ? 30 + 64 + 10 : 30);
    }

    void untrustedThumbnails_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("refusal");

        const QString large = QString(2 * 1024 * 1024 + 512 * 1024, QLatin1Char('A'));
        QTest::newRow("2.5 MiB of base64") << large << "thumbnail text of 2621440 characters refused";
        QTest::newRow("a PNG of 30000 x 30000") << hugePngBase64(30000) << "thumbnail refused past the decoding bound";
        QTest::newRow("a PNG of 1025 x 1025") << solidPng(1025, Qt::darkCyan) << "thumbnail of size QSize(1025, 1025)";
        QTest::newRow("not base64 PNG") << "bm90IGEgcGljdHVyZQ=="
                                        << "thumbnail that is no PNG refused";
    }

    void untrustedThumbnails()
    {
        QFETCH(QString, top);
        QFETCH(QString, refusal);

        QVERIFY(m_fake.emitTransferResult(0, offerInfo("Bob", 0, top), QStringLiteral("182001"), 1, kTask, 0, 0));
        const int linesBefore = m_log->lines().size();
        QVERIFY(pass());
        FTRecvTip* tip = tipOf(kTask);
        QVERIFY(tip);
        QVERIFY(thumbnailsShown(tip));
        const QStringList logged = m_log->lines().mid(linesBefore);
        QCOMPARE(logged.filter(refusal).size(), 1);
        QCOMPARE(logged.filter(QStringLiteral("base64Top转化失败！")).size(), 1);
        QCOMPARE(summaryOf(tip), QStringLiteral("A photo from Bob"));
        menuEntry(tip, QStringLiteral("Save to DeZadiv folder"))->trigger();
        QCOMPARE(callsSoFar(), QStringList{confirmCall(true, kTask, defaultFolder())});
        QCOMPARE(receiveWindows().size(), 1);
    }

    void picturesPastTheBound_data() { CraftedPictureRow::addRows(); }

    // An offer whose thumbnail is a crafted picture is shown, the thumbnail refused or scaled, in time and with the
    // memory of the dock and of its decoding helper far below what its decoding would take.
    void picturesPastTheBound()
    {
        QTemporaryDir folder;
        const CraftedPictureRow row(folder.path());
        QVERIFY(row.written());
        QFile picture(row.path());
        QVERIFY(picture.open(QIODevice::ReadOnly));
        const QString top = QString::fromLatin1(picture.readAll().toBase64());

        QVERIFY(m_fake.emitTransferResult(0, offerInfo("Bob", 0, top), QStringLiteral("182001"), 1, kTask, 0, 0));
        // The dock takes the offer only as this thread waits below: the time and memory from here on are the dock's,
        // not those of carrying the test's tens of megabytes to the fake, which a loaded machine takes a minute for.
        const DecodeLimits limits(row.decodeLimitMs());
        QVERIFY(pass());
        FTRecvTip* tip = tipOf(kTask);
        QVERIFY(tip);
        QVERIFY(thumbnailsShown(tip, limits.mostMs()));

        QVERIFY2(limits.passed().isEmpty(), qPrintable(limits.passed()));
        QCOMPARE(summaryOf(tip), QStringLiteral("A photo from Bob"));
    }

    // An offer of folders without a thumbnail shows a folder, never an empty square; other kinds stay empty.
    void offerWithoutThumbnail_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<bool>("painted");
        QTest::newRow("folders") << 2 << true;
        QTest::newRow("files") << 3 << false;
    }

    void offerWithoutThumbnail()
    {
        QFETCH(int, fileType);
        QFETCH(bool, painted);
        QVERIFY(m_fake.emitTransferResult(0, offerInfo("Bob", fileType, QString()), QStringLiteral("182001"), 3, kTask,
                                          0, 0));
        QVERIFY(pass());
        FTRecvTip* tip = tipOf(kTask);
        QVERIFY(tip);
        QVERIFY(thumbnailsShown(tip));
        auto* thumbnails = tip->findChild<QWidget*>(QStringLiteral("thumbnails"));
        QImage picture(thumbnails->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        thumbnails->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        bool drawn = false;
        for (int y = 0; y < picture.height() && !drawn; ++y) {
            for (int x = 0; x < picture.width() && !drawn; ++x) {
                drawn = qAlpha(picture.pixel(x, y)) != 0;
            }
        }
        QCOMPARE(drawn, painted);
        tip->reject();
    }

    void summaryTexts_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("canceled");

        QTest::newRow("photo") << 0 << 1 << "A photo from Bob"
                               << "Fail to transfer a photo from Bob"
                               << "A photo from Bob was canceled to transfer";
        QTest::newRow("photos") << 0 << 5 << "5 photos from Bob"
                                << "Fail to transfer 5 photos from Bob"
                                << "5 photos from Bob were canceled to transfer";
        QTest::newRow("video") << 1 << 1 << "A video from Bob"
                               << "Fail to transfer a video from Bob"
                               << "A video from Bob was canceled to transfer";
        QTest::newRow("videos") << 1 << 5 << "5 videos from Bob"
                                << "Fail to transfer 5 videos from Bob"
                                << "5 videos from Bob were canceled to transfer";
        QTest::newRow("folder") << 2 << 1 << "A folder from Bob"
                                << "Fail to transfer a folder from Bob"
                                << "A folder from Bob was canceled to transfer";
        QTest::newRow("folders") << 2 << 5 << "5 folders from Bob"
                                 << "Fail to transfer 5 folders from Bob"
                                 << "5 folders from Bob were canceled to transfer";
        QTest::newRow("file") << 3 << 1 << "A file from Bob"
                              << "Fail to transfer a file from Bob"
                              << "A file from Bob was canceled to transfer";
        QTest::newRow("files") << 3 << 5 << "5 files from Bob"
                               << "Fail to transfer 5 files from Bob"
                               << "5 files from Bob were canceled to transfer";
        QTest::newRow("type 4, one") << 4 << 1 << ""
                                     << ""
                                     << "";
        QTest::newRow("type 4, five") << 4 << 5 << ""
                                      << ""
                                      << "";
    }

    void summaryTexts()
    {
        QFETCH(int, fileType);
        QFETCH(int, count);
        QFETCH(QString, summary);
        QFETCH(QString, failure);
        QFETCH(QString, canceled);

        FTRecvTip tip(kTask, QStringLiteral("Bob"), count, QString(), QString(), fileType, this);
        QCOMPARE(summaryOf(&tip), summary);
        for (const auto& [type, message] : {std::make_pair(ZidedurEdedeReceiveWidgetType::Failed, failure),
                                            std::make_pair(ZidedurEdedeReceiveWidgetType::Canceled, canceled)}) {
            ZidedurEdedeReceiveWidget window(QString::number(kTask), QStringLiteral("Bob"), count, QString(), QString(),
                                             fileType);
            window.setWidgetType(ZidedurEdedeReceiveWidgetType::Receiving);
            QCOMPARE(summaryOf(&window), summary);
            window.setWidgetType(type);
            QCOMPARE(messageOf(&window), message);
        }
    }

    // Offers piled on the last place take the places a change of the work area makes, at once and in arrival order;
    // the dialogs shown move to their places on the new area. An area too small for the grid still shows every offer
    // in its corner.
    void screenChanges_data()
    {
        QTest::addColumn<QRect>("before");
        QTest::addColumn<QRect>("after");
        QTest::addColumn<int>("offers");

        QTest::newRow("1366 x 768 grows to 1920 x 1080") << QRect(0, 0, 1366, 768) << QRect(0, 0, 1920, 1080) << 8;
        QTest::newRow("no room, then 1366 x 768") << QRect(0, 0, 300, 150) << QRect(0, 0, 1366, 768) << 3;
        QTest::newRow("a panel comes at the top") << QRect(0, 0, 1920, 1080) << QRect(0, 200, 1920, 880) << 8;
    }

    void screenChanges()
    {
        QFETCH(QRect, before);
        QFETCH(QRect, after);
        QFETCH(int, offers);

        QVERIFY(setWorkArea(before));
        for (int n = 0; n < offers; ++n) {
            QVERIFY(offer(100 + n));
        }
        QCOMPARE(windows<FTRecvTip>().size(), offers);
        const int places = ReceiveGrid::shapeOf(before).capacity;
        if (places == 0) {
            for (int n = 0; n < offers; ++n) {
                QCOMPARE(tipOf(100 + n)->pos(), QPoint(0, 0));
            }
        } else {
            QList<quint64> pile;
            for (int n = places - 1; n < offers; ++n) {
                pile.append(100 + n);
            }
            QVERIFY(shownPiled(pile, before));
        }

        QVERIFY(setWorkArea(after));
        QCOMPARE(windows<FTRecvTip>().size(), offers);
        for (int n = 0; n < offers; ++n) {
            FTRecvTip* tip = tipOf(100 + n);
            QVERIFY2(tip, qPrintable(QString::number(n)));
            QCOMPARE(tip->pos(), *gridPlace(n, after));
        }
        QCOMPARE(callsSoFar(), QStringList());
    }

    // A work area that shrinks under the grid: a running transfer's receive window keeps a place, inside the area and
    // apart from the other dialogs with a place, and its Cancel button can be clicked where it is; the tips past the
    // places are piled over it, shown and unanswered. When the area grows back, every dialog stands in its former
    // place.
    void shrinkingWorkArea_data()
    {
        QTest::addColumn<QRect>("after");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("the screen becomes 1366 x 768") << QRect(0, 0, 1366, 768) << false;
        QTest::newRow("the screen becomes 1366 x 768, Cancel there") << QRect(0, 0, 1366, 768) << true;
        QTest::newRow("a panel appears at the bottom") << QRect(0, 0, 1920, 620) << false;
    }

    void shrinkingWorkArea()
    {
        QFETCH(QRect, after);
        QFETCH(bool, cancel);
        const QRect before(0, 0, 1920, 1080);
        QVERIFY(setWorkArea(before));
        const int offers = ReceiveGrid::shapeOf(before).capacity + 2;
        const int places = ReceiveGrid::shapeOf(after).capacity;
        QCOMPARE(places, 6);
        for (int n = 0; n < offers; ++n) {
            QVERIFY(offer(100 + n));
        }
        // Accepted in a place past those of the smaller area, and running.
        const quint64 running = 100 + places + 2;
        menuEntry(tipOf(running), QStringLiteral("Save to desktop"))->trigger();
        QVERIFY(result(QStringLiteral("182003"), running, QString(), 0, 40));
        QCOMPARE(receiveWindows().size(), 1);
        QPointer<ZidedurEdedeReceiveWidget> window = receiveWindows().constFirst();
        QCOMPARE(placed().indexOf(window.data()), places + 2);
        QVERIFY(m_fake.clear());
        const QList<YvAbstractDialog*> order = placed();
        QList<QRect> formerPlaces;
        for (const YvAbstractDialog* dialog : order) {
            formerPlaces.append(dialog->frameGeometry());
        }

        QVERIFY(setWorkArea(after));
        QVERIFY(window->isVisible());
        QVERIFY(after.contains(window->frameGeometry()));
        QCOMPARE(windows<FTRecvTip>().size(), offers - 1);
        QCOMPARE(windows<ZidedurEdedeReceiveWidget>(), QList<ZidedurEdedeReceiveWidget*>{window.data()});
        QList<QWidget*> withPlaces(placed().cbegin(), placed().cbegin() + places);
        QVERIFY(withPlaces.contains(window.data()));
        QVERIFY(insideAndApart(withPlaces));
        for (const FTRecvTip* tip : windows<FTRecvTip>()) {
            QVERIFY(after.contains(tip->frameGeometry()));
        }
        auto* bar = window->findChild<Zarn::Widget::YvProgressBar*>(QStringLiteral("progressBar"));
        QCOMPARE(bar->value(), 40);
        auto* cancelButton = buttonOf(window, "cancelButton");
        QVERIFY(clickablePoint(cancelButton));

        if (cancel) {
            QVERIFY(clickOnScreen(cancelButton));
            QCOMPARE(callsSoFar(), QStringList{QStringLiteral("zidedurEdedeCancel(%1)").arg(running)});
            QTRY_VERIFY(window.isNull());
            // The freed place goes to the lowest tip of the pile.
            QCOMPARE(windows<FTRecvTip>().size(), offers - 1);
            QCOMPARE(tipOf(100 + places - 1)->pos(), *gridPlace(places - 1, after));
            withPlaces = QList<QWidget*>(placed().cbegin(), placed().cbegin() + places);
            QVERIFY(insideAndApart(withPlaces));
            return;
        }

        QVERIFY(setWorkArea(before));
        QCOMPARE(placed(), order);
        for (int n = 0; n < order.size(); ++n) {
            QVERIFY2(order.at(n)->isVisible(), qPrintable(QString::number(n)));
            QCOMPARE(order.at(n)->frameGeometry(), formerPlaces.at(n));
        }
        QVERIFY(shownPiled({quint64(offers - 3 + 100), quint64(offers - 2 + 100), quint64(offers - 1 + 100)}, before));
        // Nobody answered for the user.
        QCOMPARE(callsSoFar(), QStringList());
    }

    // An offer saved unasked arriving while four tips are piled is accepted at once and shown in the last place, its
    // Cancel in view; on a grown work area its window stands after the tips that came before it.
    void ownAccountWhileOffersWait()
    {
        const QRect small(0, 0, 1366, 768);
        QVERIFY(setWorkArea(small));
        const int capacity = ReceiveGrid::shapeOf(small).capacity;
        for (int n = 0; n < capacity + 4; ++n) {
            QVERIFY(offer(100 + n));
        }
        QVERIFY(offer(kTask, QStringLiteral("182007")));
        QCOMPARE(callsSoFar(), QStringList{confirmCall(true, kTask, defaultFolder())});
        QCOMPARE(receiveWindows().size(), 1);
        ZidedurEdedeReceiveWidget* window = receiveWindows().constFirst();
        QVERIFY(window->isVisible());
        QCOMPARE(placed().indexOf(window), capacity - 1);
        QVERIFY(clickablePoint(buttonOf(window, "cancelButton")));
        QCOMPARE(windows<FTRecvTip>().size(), capacity + 4);

        const QRect large(0, 0, 1920, 1080);
        QVERIFY(setWorkArea(large));
        QCOMPARE(receiveWindows().size(), 1);
        QVERIFY(window->isVisible());
        const int largeCapacity = ReceiveGrid::shapeOf(large).capacity;
        QCOMPARE(placed().indexOf(window), largeCapacity - 1);
        QCOMPARE(window->geometry().bottomLeft(),
                 *gridPlace(largeCapacity - 1, large) + QPoint(0, ReceiveGrid::kTipHeight - 1));
        FTRecvTip* piled = tipOf(100 + capacity + 3);
        QVERIFY(piled);
        QVERIFY(piled->frameGeometry().bottom() < window->frameGeometry().bottom());
        QVERIFY(answerable(piled));
        QVERIFY(clickablePoint(buttonOf(window, "cancelButton")));
    }

    // A work area with three places, a running receive and four offers at once: every offer's tip is shown within a
    // second of the offer's arrival, and stays shown, answerable where it is, until the daemon stops waiting for its
    // answer; the running receive keeps its Cancel in view, and nothing is answered for the user.
    void offersSeenAtOnce()
    {
        QCOMPARE(ReceiveGrid::shapeOf(availableArea()).capacity, 3);
        QPointer<ZidedurEdedeReceiveWidget> running = receiving();
        QVERIFY(running);
        QVERIFY(result(QStringLiteral("182003"), kTask, QString(), 0, 40));
        const QList<quint64> offers{201, 202, 203, 204};
        OfferTimes times;
        for (const quint64 id : offers) {
            QVERIFY(m_fake.emitTransferResult(0, offerInfo(QStringLiteral("Desk %1").arg(id), 3, QString()),
                                              QStringLiteral("182001"), 5, id, 0, 0));
        }
        QVERIFY(pass());

        for (const quint64 id : offers) {
            const QString name = QString::number(id);
            QVERIFY2(times.arrived.contains(id) && times.shown.contains(id), qPrintable(name));
            QVERIFY2(times.shown.value(id) - times.arrived.value(id) < 1000, qPrintable(name));
            QVERIFY2(tipOf(id) && answerable(tipOf(id)), qPrintable(name));
        }
        QVERIFY(clickablePoint(buttonOf(running, "cancelButton")));

        // The daemon gives up on one offer after another: each was shown all the time until then.
        for (int n = 0; n < offers.size(); ++n) {
            const quint64 id = offers.at(n);
            QVERIFY2(!times.hidden.contains(id), qPrintable(QString::number(id)));
            QVERIFY(result(QStringLiteral("182006"), id));
            QTRY_VERIFY(!tipOf(id));
            for (const quint64 later : offers.mid(n + 1)) {
                QVERIFY2(tipOf(later) && answerable(tipOf(later)), qPrintable(QString::number(later)));
            }
        }
        QVERIFY(running->isVisible());
        QCOMPARE(callsSoFar(), QStringList());
    }

    // Four transfers saved unasked, running on a work area of three places: all four receive windows are shown, and
    // the Cancel button of each, clicked where the screen shows it, cancels its own transfer; the window under the
    // pile first.
    void receivesPastThePlaces()
    {
        const QRect area = availableArea();
        QCOMPARE(ReceiveGrid::shapeOf(area).capacity, 3);
        const QList<quint64> transfers{301, 302, 303, 304};
        for (const quint64 id : transfers) {
            QVERIFY(offer(id, QStringLiteral("182007"), QStringLiteral("Desk %1").arg(id)));
            QVERIFY(result(QStringLiteral("182003"), id, QString(), 0, 30));
        }
        QVERIFY(m_fake.clear());
        QMap<quint64, QPointer<ZidedurEdedeReceiveWidget>> windowOf;
        for (ZidedurEdedeReceiveWidget* window : windows<ZidedurEdedeReceiveWidget>()) {
            windowOf.insert(summaryOf(window).section(QLatin1Char(' '), -1).toULongLong(), window);
        }
        QCOMPARE(windowOf.keys(), transfers);
        for (const quint64 id : transfers) {
            ZidedurEdedeReceiveWidget* window = windowOf.value(id);
            QVERIFY2(window->isVisible() && area.contains(window->frameGeometry()), qPrintable(QString::number(id)));
            QVERIFY2(clickablePoint(buttonOf(window, "cancelButton")), qPrintable(QString::number(id)));
        }

        QStringList cancelled;
        for (const quint64 id : {303, 301, 302, 304}) {
            QPointer<ZidedurEdedeReceiveWidget> window = windowOf.value(id);
            QVERIFY2(clickOnScreen(buttonOf(window, "cancelButton")), qPrintable(QString::number(id)));
            cancelled.append(QStringLiteral("zidedurEdedeCancel(%1)").arg(id));
            QCOMPARE(callsSoFar(), cancelled);
            QTRY_VERIFY(window.isNull());
            for (const QPointer<ZidedurEdedeReceiveWidget>& other : qAsConst(windowOf)) {
                QVERIFY(!other || clickablePoint(buttonOf(other, "cancelButton")));
            }
        }
        QVERIFY(receiveWindows().isEmpty());
    }

    // The save menu covers neither its tip's buttons nor another window: below the button where there is room, above
    // the buttons inside the tip where another tip or the screen's edge is below.
    void saveMenuClear_data()
    {
        QTest::addColumn<int>("tips");
        QTest::addColumn<int>("opened");
        QTest::addColumn<QPoint>("movedTo");
        QTest::addColumn<bool>("below");

        QTest::newRow("the lowest of one") << 1 << 0 << QPoint() << false;
        QTest::newRow("the lowest of three") << 3 << 0 << QPoint() << false;
        QTest::newRow("one with a tip below") << 3 << 1 << QPoint() << false;
        QTest::newRow("the highest of three") << 3 << 2 << QPoint() << false;
        QTest::newRow("one with room below") << 1 << 0 << QPoint(100, 100) << true;
    }

    void saveMenuClear()
    {
        QFETCH(int, tips);
        QFETCH(int, opened);
        QFETCH(QPoint, movedTo);
        QFETCH(bool, below);

        for (int n = 0; n < tips; ++n) {
            QVERIFY(offer(100 + n));
        }
        FTRecvTip* tip = tipOf(100 + opened);
        if (!movedTo.isNull()) {
            tip->move(movedTo);
        }
        auto* accept = tip->findChild<QPushButton*>(QStringLiteral("acceptButton"));
        auto* decline = tip->findChild<QPushButton*>(QStringLiteral("declineButton"));
        accept->click();
        auto* menu = tip->findChild<QMenu*>();
        QTRY_VERIFY(menu->isVisible());
        const QRect shown = menu->geometry();
        const QString where =
            QStringLiteral("menu at %1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
        QVERIFY2(!shown.intersects(globalRect(accept)), qPrintable(where));
        QVERIFY2(!shown.intersects(globalRect(decline)), qPrintable(where));
        QVERIFY2(availableArea().contains(shown), qPrintable(where));
        for (FTRecvTip* other : windows<FTRecvTip>()) {
            if (other != tip) {
                QVERIFY2(!shown.intersects(other->frameGeometry()), qPrintable(where));
            }
        }
        QCOMPARE(shown.top() > globalRect(accept).bottom(), below);
    }

    // Ten offers on this X server's screen: every tip is shown inside it and can be answered where it is, those past
    // the grid piled on its last place; none is answered for the user.
    void tenOffersFitTheScreen()
    {
        const QRect screen = availableArea();
        const int capacity = ReceiveGrid::shapeOf(screen).capacity;
        for (quint64 id = 1; id <= 10; ++id) {
            QVERIFY(offer(id));
        }
        const QList<FTRecvTip*> tips = windows<FTRecvTip>();
        QCOMPARE(tips.size(), 10);
        for (FTRecvTip* tip : tips) {
            QVERIFY2(screen.contains(tip->frameGeometry()), qPrintable(QString::number(tip->m_taskId)));
            QVERIFY2(answerable(tip), qPrintable(QString::number(tip->m_taskId)));
        }
        QList<quint64> pile;
        for (quint64 id = quint64(capacity); id <= 10; ++id) {
            pile.append(id);
        }
        QVERIFY(shownPiled(pile, screen));
        QCOMPARE(callsSoFar(), QStringList());
        qInfo() << "screen" << screen << "capacity" << capacity;
    }
};

QTEST_MAIN(TestDockRecv)
#include "tst_dock_recv.moc"
