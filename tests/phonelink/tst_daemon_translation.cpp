// The daemon's translations: the Chinese .ts that the build's lupdate keeps current is complete, and under a Chinese
// locale the prompt shows its title, message and buttons in Chinese; under an English one (PAIRDESK_DAEMON_LOCALE
// en_US) it shows the English that the English translation mends.
#include "core/daemonmain.h"
#include "fixturefiles.h"
#include "phonelink/promptwidget.h"
#include "utils/daemonsettings.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One binary serves both languages; Chinese is used when the variable is unset.
QString testLocale()
{
    return qEnvironmentVariable("PAIRDESK_DAEMON_LOCALE", QStringLiteral("zh_CN"));
}

// Lists the label texts first and the button texts after them, each in child order, and the
// expected lists in the data rows follow that order. Hidden or empty labels are left out, while
// buttons are taken without a filter.
QStringList shownTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&widget) && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    for (const QPushButton* button : widget.findChildren<QPushButton*>()) {
        texts << button->text();
    }
    return texts;
}

} // namespace

class TestDaemonTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must come before the translation is installed, as these settings name the folder of the
        // translations.
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\ntranslationsDir=%1/resources/translations\n")
                                                     .arg(qEnvironmentVariable("PAIRDESK_BUILD_DIR"))));
        // Stops here if the environment set in main did not take effect; otherwise the prompts
        // would be compared with texts of the wrong language.
        QCOMPARE(QLocale::system().name(), testLocale());
        installDaemonTranslation(m_translator);
        QVERIFY(!m_translator.isEmpty());
    }

    // lupdate ran in the build: every text of the sources is there, translated, and none is left from old sources.
    void everyTextTranslated()
    {
        QFile file(qEnvironmentVariable("PAIRDESK_SOURCE_DIR") +
                   QStringLiteral("/resources/translations/pairdesk-daemon_zh_CN.ts"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        int messages = 0;
        // In a .ts message the source comes before its translation, so this holds the text to name
        // when a check fails.
        QString source;
        for (QXmlStreamReader ts(&file); !ts.atEnd();) {
            if (ts.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            if (ts.name() == QLatin1String("source")) {
                source = ts.readElementText();
            } else if (ts.name() == QLatin1String("translation")) {
                ++messages;
                // lupdate marks a new text as unfinished and a dropped one as vanished or
                // obsolete, so a type attribute of whatever value fails. It is read before
                // readElementText moves the reader past the element.
                QVERIFY2(ts.attributes().value(QLatin1String("type")).isEmpty(), qPrintable(source));
                QVERIFY2(!ts.readElementText().isEmpty(), qPrintable(source));
            }
        }
        // The loop also ends on an XML error, so without this floor an empty or broken file would
        // pass with nothing checked.
        QVERIFY(messages >= 15);
    }

    void promptInItsLanguage_data()
    {
        // The enum travels as an int, which needs no metatype declaration, and is cast back in the
        // test.
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("texts");
        if (testLocale() == QLatin1String("en_US")) {
            QTest::newRow("reconnect reminder")
                << int(ReconnectReminder)
                << QStringList{"Reconnecting your phone",
                               "Make sure your phone and computer are connected to the same network", "Cancel"};
            // Keeps the Chinese rows out of the English run.
            return;
        }
        QTest::newRow("file replacement")
            << int(FileReplacement)
            << QStringList{"该文件刚刚在手机上被编辑过。", "是否用当前文件替换手机上的文件？", "保留两者", "取消",
                           "替换"};
        QTest::newRow("caching tips") << int(FileSynchronizationAndAachingTips)
                                      << QStringList{"警告", "手机已断开连接，请将文件另存到其他位置", "确定"};
        QTest::newRow("reconnect reminder")
            << int(ReconnectReminder) << QStringList{"正在重新连接手机", "请确保手机和电脑连接到同一网络", "取消"};
        QTest::newRow("reconnect phone") << int(ReconnectPhone)
                                         << QStringList{"警告", "手机已断开连接，请重新连接", "取消", "重新连接"};
        QTest::newRow("no phone") << int(NoMatched) << QStringList{"提示", "手机已断开连接", "取消", "连接"};
    }

    void promptInItsLanguage()
    {
        QFETCH(int, type);
        QFETCH(QStringList, texts);
        PromptWidget prompt(static_cast<PromptType>(type));
        prompt.show();
        // Compares order and length too, so an additional visible label or button fails the row.
        QCOMPARE(shownTexts(prompt), texts);
        QVERIFY(!prompt.grab().isNull());
    }

private:
    // Qt does not take ownership of an installed translator, so it lives as long as the test
    // object, which main destroys before the application.
    QTranslator m_translator;
};

int main(int argc, char** argv)
{
    // The locale is read from the environment when the application starts.
    qputenv("LANG", testLocale().toLatin1() + ".UTF-8");
    // These variables take precedence over LANG, so a value inherited from the caller would
    // override the locale chosen above.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANGUAGE");
    QApplication application(argc, argv);
    TestDaemonTranslation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_daemon_translation.moc"
