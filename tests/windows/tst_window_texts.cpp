// Every window and dialog of a plug-in (the program links the dock's table or the file manager's), in each of its
// states, in the language of the process's locale: the tests run once in English and once in Chinese. Each visible
// label and button shows its whole text, or an elided one with the whole text as its tooltip, and none covers its
// neighbour, and no picture is stretched over more device pixels than it has; the windows shown together stay on the
// screen and do not cover each other, and a menu covers no button of its window; the texts that the translations
// mend read as mended. The windows are read once the pictures they show have arrived: a case whose picture does not
// arrive fails. With PAIRDESK_WINDOW_GRABS naming a folder, each window checked is also saved there as a picture.
#include "clientsettings.h"
#include "fakenetworkdaemon.h"
#include "fixturefiles.h"
#include "utils.h"
#include "windowcases.h"
#include "windowtextcheck.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include <algorithm>

namespace {

using OpenWindows = std::function<void(OpenedWindows&)>;

// Layouts and deferred deletions run through the posted events.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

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

// On an X server the screen shows how the windows stand together.
void saveScreenGrab(const QString& folder)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(grabPath(folder, QStringLiteral("screen")));
    }
}

// The faults of the shown windows that paint a stand-in where the case's pictures belong, once the pictures had a
// busy machine's time to be decoded.
QStringList standInPictures(const OpenedWindows& opened)
{
    constexpr int kPictureWaitMs = 60000;
    const auto faults = [&opened] {
        QStringList found;
        for (const OpenedWindows::Picture& picture : opened.pictures) {
            bool shown = false;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() || !window->inherits(picture.className)) {
                    continue;
                }
                shown = true;
                if (const QString fault = WindowTextCheck::standInPicture(window, picture.colour); !fault.isEmpty()) {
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

// Closes every window the case opened and frees what it kept.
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

// What the shown windows say: the texts and tooltips of their labels and buttons, the placeholders of their inputs
// and the texts of their menus.
QStringList shownWindowTexts()
{
    QStringList texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) {
            continue;
        }
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window)) {
                continue;
            }
            texts << widget->toolTip();
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                texts << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                texts << button->text();
            } else if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
                texts << edit->placeholderText();
            } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                texts << line->placeholderText();
            }
        }
        if (auto* menu = qobject_cast<QMenu*>(window)) {
            for (const QAction* action : menu->actions()) {
                texts << action->text();
            }
        }
    }
    texts.removeAll(QString());
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(OpenWindows)

class TestWindowTexts : public QObject
{
    Q_OBJECT

    FakeNetworkDaemon m_network;

private slots:
    void initTestCase()
    {
        Utils::addSharedFont();
        ClientSettings::load(writeClientSettings(QString()));
        // Online on a wireless network, as the pairing dialog asks.
        QVERIFY(m_network.start());
        m_network.setConnectionInfo(
            QStringLiteral("{\"ConnectionType\":\"wireless\",\"Ssid\":\"lab\",\"Band\":\"5GHz\"}"));
        const QString folder =
            QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/resources/translations");
        for (const QString& name : windowTranslations(QLocale::system())) {
            auto* translator = new QTranslator(qApp);
            QVERIFY2(translator->load(name, folder), qPrintable(name));
            QCoreApplication::installTranslator(translator);
        }
    }

    void cleanupTestCase() { finishWindowCases(); }

    void readsRight_data()
    {
        QTest::addColumn<OpenWindows>("open");
        for (const WindowCase& entry : windowCases()) {
            QTest::newRow(entry.name) << entry.open;
        }
    }

    void readsRight()
    {
        QFETCH(OpenWindows, open);
        OpenedWindows opened;
        open(opened);
        settle();
        QStringList faults = standInPictures(opened);
        settle();
        const QString grabs = QString::fromLocal8Bit(qgetenv("PAIRDESK_WINDOW_GRABS"));
        int number = 0;
        if (!grabs.isEmpty()) {
            saveScreenGrab(grabs);
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) {
                continue;
            }
            if (!grabs.isEmpty()) {
                saveGrab(window, grabs, ++number);
            }
            const QStringList found = WindowTextCheck::faults(window) + WindowTextCheck::stretchedPictures(window);
            for (const QString& fault : qAsConst(found)) {
                faults.append(QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(": ") + fault);
            }
        }
        if (windowsStandAlone()) {
            faults.append(WindowTextCheck::coveredWindows(QApplication::topLevelWidgets()));
            faults.append(WindowTextCheck::coveringMenus(QApplication::topLevelWidgets()));
            faults.append(WindowTextCheck::unevenGaps(QApplication::topLevelWidgets()));
        }
        closeWindows(opened);
        QVERIFY2(faults.isEmpty(), qPrintable(QLatin1Char('\n') + faults.join(QLatin1Char('\n'))));
    }

    // The English mends and the Chinese typography, read where the windows show them.
    void showsItsTexts_data()
    {
        QTest::addColumn<OpenWindows>("open");
        QTest::addColumn<QString>("text");
        const bool chinese = QLocale::system().language() == QLocale::Chinese;
        for (const ShownText& shown : shownTexts()) {
            const auto entry =
                std::find_if(windowCases().cbegin(), windowCases().cend(),
                             [&shown](const WindowCase& c) { return qstrcmp(c.name, shown.caseName) == 0; });
            QVERIFY2(entry != windowCases().cend(), shown.caseName);
            const QString text = chinese ? shown.chinese : shown.english;
            QTest::addRow("%s: %s", shown.caseName, qPrintable(text)) << entry->open << text;
        }
    }

    void showsItsTexts()
    {
        QFETCH(OpenWindows, open);
        QFETCH(QString, text);
        OpenedWindows opened;
        open(opened);
        settle();
        const QStringList texts = shownWindowTexts();
        closeWindows(opened);
        const bool shown =
            std::any_of(texts.cbegin(), texts.cend(), [&text](const QString& each) { return each.contains(text); });
        QVERIFY2(shown, qPrintable(QStringLiteral("\"%1\" not among:\n").arg(text) + texts.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestWindowTexts)
#include "tst_window_texts.moc"
