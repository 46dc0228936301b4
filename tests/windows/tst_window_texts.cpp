// Every window and dialog of a plug-in (the program links the dock's table or the file manager's), in each of its
// states, in the language of the process's locale: the tests run once in English and once in Chinese. Each visible
// label and button shows its whole text, or an elided one with the whole text as its tooltip, and none covers its
// neighbour, and no picture is stretched over more device pixels than it has; the windows shown together stay on the
// screen and do not cover each other, and a menu covers no button of its window; the texts that the translations
// mend read as mended. The windows are read once the pictures they show have arrived and their sizes settled: a case
// whose picture does not arrive, or whose window changes its size after it was read, fails. With
// PAIRDESK_WINDOW_GRABS naming a folder, each window checked is also saved there as a picture, in a folder named
// after the program (dock, filemanager or daemon).
#include "casereading.h"
#include "clientsettings.h"
#include "fakenetworkdaemon.h"
#include "fixturefiles.h"
#include "utils.h"
#include "windowcases.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include <algorithm>

namespace {

using CaseReading::OpenWindows;

// The folder of this program's grabs: one of its own under PAIRDESK_WINDOW_GRABS, as the plug-ins and the daemon
// have cases of one name; empty without grabs.
QString grabsFolder()
{
    const QString grabs = qEnvironmentVariable("PAIRDESK_WINDOW_GRABS");
    if (grabs.isEmpty()) {
        return {};
    }
    QString program = QCoreApplication::applicationName();
    program.remove(QStringLiteral("tst_window_texts_"));
    return grabs + QLatin1Char('/') + program;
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
        const QStringList faults = CaseReading::readCase(open, grabsFolder(), windowsStandAlone());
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
        CaseReading::settle();
        const QStringList texts = shownWindowTexts();
        CaseReading::closeWindows(opened);
        const bool shown =
            std::any_of(texts.cbegin(), texts.cend(), [&text](const QString& each) { return each.contains(text); });
        QVERIFY2(shown, qPrintable(QStringLiteral("\"%1\" not among:\n").arg(text) + texts.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestWindowTexts)
#include "tst_window_texts.moc"
