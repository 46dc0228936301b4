// CaseReading: the reading of one window case, its grabs and its pictures.
#include "casereading.h"

#include "settledlayout.h"
#include "windowtextcheck.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

namespace CaseReading {
namespace {

// A busy machine's time for a picture to be decoded and for the X server to show what was painted.
constexpr int kPictureWaitMs = 60000;
constexpr int kScreenWaitMs = 20000;

QString grabPath(const QString& folder, const QString& suffix)
{
    QString name = QString::fromUtf8(QTest::currentDataTag());
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    QDir().mkpath(folder);
    return QStringLiteral("%1/%2-%3-%4.png").arg(folder, QLocale::system().name(), name, suffix);
}

void saveGrab(QWidget* window, const QString& folder, int number)
{
    window->grab().save(grabPath(folder, QString::number(number)));
}

// The shown windows whose place on the screen's grab is all black: not painted there yet.
QStringList unpaintedOnScreen(const QImage& screenGrab, const QRect& screen)
{
    QStringList unpainted;
    const qreal scale = screen.width() > 0 ? qreal(screenGrab.width()) / screen.width() : 1;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->size().isEmpty()) {
            continue;
        }
        const QRect place = window->frameGeometry().translated(-screen.topLeft());
        const QRect pixels = QRect(place.topLeft() * scale, place.size() * scale).intersected(screenGrab.rect());
        bool painted = false;
        for (int y = pixels.top(); y <= pixels.bottom() && !painted; ++y) {
            for (int x = pixels.left(); x <= pixels.right() && !painted; ++x) {
                painted = (screenGrab.pixel(x, y) & 0xFFFFFF) != 0;
            }
        }
        if (!painted && !pixels.isEmpty()) {
            unpainted << QString::fromLatin1(window->metaObject()->className());
        }
    }
    return unpainted;
}

// On an X server the screen shows how the windows stand together, once the server shows what they painted.
QString saveScreenGrab(const QString& folder)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return {};
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage screenGrab;
    QStringList unpainted;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            screenGrab = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            unpainted = unpaintedOnScreen(screenGrab, screen->geometry());
            return unpainted.isEmpty();
        },
        kScreenWaitMs));
    screenGrab.save(grabPath(folder, QStringLiteral("screen")));
    if (unpainted.isEmpty()) {
        return {};
    }
    return QStringLiteral("the screen's grab shows these windows black: ") + unpainted.join(QStringLiteral(", "));
}

// The faults of the shown windows that paint a stand-in or nothing where the case's pictures belong, once the
// pictures had a busy machine's time to be decoded.
QStringList standInPictures(const OpenedWindows& opened)
{
    const auto faults = [&opened] {
        QStringList found;
        for (const OpenedWindows::Picture& picture : opened.pictures) {
            bool shown = false;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() || !window->inherits(picture.className)) {
                    continue;
                }
                shown = true;
                const QString fault = WindowTextCheck::standInPicture(window, picture.colour, picture.leastPixels);
                if (!fault.isEmpty()) {
                    found << QString::fromLatin1(picture.className) + QStringLiteral(": ") + fault;
                }
            }
            if (!shown) {
                found << QString::fromLatin1(picture.className) + QStringLiteral(": no such window shown");
            }
        }
        return found;
    };
    // What is still wrong after the wait is the answer.
    static_cast<void>(QTest::qWaitFor([&faults] { return faults().isEmpty(); }, kPictureWaitMs));
    return faults();
}

} // namespace

void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void closeWindows(OpenedWindows& opened)
{
    // Closing one window can delete another.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        windows.append(window);
    }
    for (const QPointer<QWidget>& window : windows) {
        if (window) {
            window->close();
        }
    }
    opened.owned.clear();
    settle();
}

QStringList readCase(const OpenWindows& open, const QString& grabs, bool standAlone)
{
    OpenedWindows opened;
    open(opened);
    settle();
    QStringList faults = standInPictures(opened);
    settle();
    if (const QString unsettled = SettledLayout::waitUntilSettled(); !unsettled.isEmpty()) {
        faults << unsettled;
    }
    const SettledLayout::Sizes read = SettledLayout::shownSizes();
    if (!grabs.isEmpty()) {
        if (const QString black = saveScreenGrab(grabs); !black.isEmpty()) {
            faults << black;
        }
    }
    int number = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) {
            continue;
        }
        if (!grabs.isEmpty()) {
            saveGrab(window, grabs, ++number);
        }
        const QStringList found = WindowTextCheck::faults(window) + WindowTextCheck::stretchedPictures(window);
        for (const QString& fault : found) {
            faults.append(QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(": ") + fault);
        }
    }
    if (standAlone) {
        faults.append(WindowTextCheck::coveredWindows(QApplication::topLevelWidgets()));
        faults.append(WindowTextCheck::coveringMenus(QApplication::topLevelWidgets()));
        faults.append(WindowTextCheck::unevenGaps(QApplication::topLevelWidgets()));
    }
    faults.append(SettledLayout::changedAfterRead(read));
    closeWindows(opened);
    return faults;
}

} // namespace CaseReading
