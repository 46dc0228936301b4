// Every message of every translation file is translated: lupdate adds each new text of the sources to its file as
// unfinished at build time, and this test names them until someone translates them.
#include <QDir>
#include <QFile>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// "context: source" of each message of the file that is unfinished, vanished or obsolete, or has no translation.
QStringList unfinishedMessages(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives one entry, not an empty list, because the caller takes an
    // empty list as a fully translated file.
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("cannot read ") + path};
    }
    QStringList found;
    QXmlStreamReader xml(&file);
    // Both hold the text last read. A ts file puts a context's name before its messages and a
    // message's source before its translation, so at a translation element they are the ones it
    // belongs to; the context carries over from one message to the next.
    QString context;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attributes belong to the start element the reader stands on, so they are taken
            // before readElementText moves it on to the end tag.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            // Plural forms are <numerusform> elements; an empty one is as unfinished as an empty translation.
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            // Any type counts, even beside a filled-in text: type "unfinished" on "Is connecting"
            // gives "PairdeskWidget: Is connecting (unfinished)". An empty text without a type
            // gives the same entry without the brackets.
            if (!type.isEmpty() || text.trimmed().isEmpty()) {
                found.append(context + QStringLiteral(": ") + source +
                             (type.isEmpty() ? QString() : " (" + type + ")"));
            }
        }
    }
    // A parse error also ends the loop, since atEnd() is then true. Without this entry a file cut
    // off after its good messages would pass.
    if (xml.hasError()) {
        found.append(path + QStringLiteral(": ") + xml.errorString());
    }
    return found;
}

// English that reads naturally, Chinese in full-width punctuation with its counts held together.
void addTypographyMends()
{
    const struct
    {
        const char* row;
        const char* file;
        const char* context;
        const char* source;
        QString shown;
    } mends[] = {
        {"failed", "pairdesk_en", "ZidedurEdedeReceiveWidget", "Fail to transfer %1 files from %2",
         QStringLiteral("Failed to transfer %1 files from %2")},
        {"canceled", "pairdesk_en", "ZidedurEdedeReceiveWidget", "%1 photos from %2 were canceled to transfer",
         QStringLiteral("The transfer of %1 photos from %2 was canceled")},
        {"connected phone", "pairdesk_en", "PairdeskWidget", "Is connecting", QStringLiteral("Connected")},
        {"connected phone in Chinese", "pairdesk_zh_CN", "PairdeskWidget", "Is connecting", QStringLiteral("已连接")},
        {"same network", "pairdesk_en", "PromptWidget",
         "Make sure your phone and computer are connecting to the same network",
         QStringLiteral("Make sure your phone and computer are connected to the same network")},
        {"same network, daemon", "pairdesk-daemon_en", "PromptWidget",
         "Make sure your phone and computer are connecting to the same network",
         QStringLiteral("Make sure your phone and computer are connected to the same network")},
        {"once connected", "pairdesk-plugin_en", "UnconnectPhoneWidget",
         "Once connect, the computer accesses photos and files on your phone",
         QStringLiteral("Once connected, the computer can access the photos and files on your phone")},
        {"countdown", "pairdesk-plugin_en", "UnconnectPhoneWidget", "Cancel(%1S)", QStringLiteral("Cancel (%1s)")},
        {"countdown in Chinese", "pairdesk-plugin_zh_CN", "UnconnectPhoneWidget", "Cancel(%1S)",
         QStringLiteral("取消（%1秒）")},
        {"send key", "pairdesk-plugin_en", "TransmissionRecordWidget", "Input your text and click Send(Enter)",
         QStringLiteral("Type your text and click Send (Enter)")},
        {"disconnecting in Chinese", "pairdesk-plugin_zh_CN", "YvfmPhoneView", "Disconnecting...",
         QStringLiteral("正在断开连接\u2026\u2026")},
        {"count in Chinese", "pairdesk_zh_CN", "FTRecvTip", "%1 photos from %2",
         QStringLiteral("来自%2的%1\u2060张\u2060照\u2060片")},
    };
    for (const auto& mend : mends) {
        // The values go in by position, so their order must match the columns that
        // mendedTexts_data declares: file, context, source, shown.
        QTest::newRow(mend.row) << mend.file << mend.context << mend.source << mend.shown;
    }
}

} // namespace

// The first test reads the ts files of the source tree, the second looks texts up in the
// translations of the build tree, so both PAIRDESK_SOURCE_DIR and PAIRDESK_BUILD_DIR must be set.
// Qt Test calls each _data slot first and then runs its test once per row.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void everyMessageTranslated_data()
    {
        QTest::addColumn<QString>("path");
        const QDir folder(QString::fromLocal8Bit(qgetenv("PAIRDESK_SOURCE_DIR")) +
                          QStringLiteral("/resources/translations"));
        const QStringList files = folder.entryList({QStringLiteral("*.ts")}, QDir::Files, QDir::Name);
        // A wrong or unset source directory lists no files and fails here, rather than leaving the
        // test without a file to check.
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            // newRow copies the name, so the temporary bytes may go at the end of the statement.
            QTest::newRow(name.toUtf8().constData()) << folder.filePath(name);
        }
    }

    void everyMessageTranslated()
    {
        QFETCH(QString, path);
        const QStringList unfinished = unfinishedMessages(path);
        // The leading line break puts every message on a line of its own below the failure text.
        QVERIFY2(unfinished.isEmpty(), qPrintable(QLatin1Char('\n') + unfinished.join(QLatin1Char('\n'))));
    }

    // Texts whose source reads wrong, as each language's file gives them.
    void mendedTexts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        // The source text is the lookup key and must match the sources letter for letter, so
        // "Delined" keeps its spelling here; only the last value is what the user sees.
        QTest::newRow("declined") << "pairdesk_en"
                                  << "DeviceInfoWidget"
                                  << "Delined"
                                  << "Declined";
        QTest::newRow("menu row") << "pairdesk_en"
                                  << "PairdeskWidget"
                                  << "My phone"
                                  << "My Phone";
        QTest::newRow("stop") << "pairdesk-plugin_en"
                              << "WaitOpeningFileDialog"
                              << "stop load"
                              << "Stop Loading";
        QTest::newRow("wait") << "pairdesk-plugin_en"
                              << "WaitOpeningFileDialog"
                              << "continue wait"
                              << "Keep Waiting";
        QTest::newRow("missing file") << "pairdesk-plugin_en"
                                      << "QNChatMessage"
                                      << "Null"
                                      << "File not found";
        QTest::newRow("bytes in Chinese") << "pairdesk-plugin_zh_CN"
                                          << "QNChatMessage"
                                          << "Bytes" << QStringLiteral("字节");
        // Must follow the addColumn calls, as it adds its rows to this same table.
        addTypographyMends();
    }

    void mendedTexts()
    {
        QFETCH(QString, file);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, shown);
        QTranslator translator;
        // When the named file is not found, load() also tries shorter names, cutting at "_" and
        // ".": pairdesk_zh_CN, then pairdesk_zh, then pairdesk.
        QVERIFY(translator.load(file, QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
                                          QStringLiteral("/resources/translations")));
        // The translator is asked directly, without being installed. An unknown context or source
        // then gives an empty string, where tr() would fall back to the source text, and %1 and %2
        // stay unfilled as in the table.
        QCOMPARE(translator.translate(context.toUtf8().constData(), source.toUtf8().constData()), shown);
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
