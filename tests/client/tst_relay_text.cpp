// TextRelayWidget: the whole text on the clipboard, the label cut with an ellipsis and showing markup as
// characters.
#include "textrelaywidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QtTest>

// Each data row sets a text on a fresh window and checks clipboard and label separately, since the
// label may hold less than what was copied. QTEST_MAIN supplies the application object that
// widgets and the clipboard need.
class TestRelayText : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("5,000 characters") << QStringLiteral("word ").repeated(1000) << true;
        QTest::newRow("markup") << QStringLiteral("<b>x</b><img src=\"a.png\">") << false;
    }

    void texts()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        // A known earlier value gives the empty row its meaning: the clipboard has to go from
        // "before" to empty, so a setter that skipped empty text would fail.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Clipboard);
        TextRelayWidget window;

        window.setTextLabel(text);

        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), text);
        const QLabel* label = window.findChild<QLabel*>(QStringLiteral("textLabel"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (cut) {
            QVERIFY(label->text().size() < text.size());
            QVERIFY(label->text().endsWith(QChar(0x2026)));
            // chopped(1) takes off the ellipsis; the rest must be an unaltered beginning of the
            // text.
            QVERIFY(text.startsWith(label->text().chopped(1)));
        } else {
            QCOMPARE(label->text(), text);
        }
    }
};

QTEST_MAIN(TestRelayText)
#include "tst_relay_text.moc"
