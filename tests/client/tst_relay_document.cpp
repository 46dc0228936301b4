// DocumentRelayWidget: the type icon from a test icon theme by file name, the generic icon when a name tells no type,
// and names shown as characters.
#include "documentrelaywidget.h"
#include "logcapture.h"

#include "zarn/testhooks.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QColor kTextPlainColour(Qt::green);

// A theme of its own index.theme with one icon, "text-plain", of one colour.
bool makeIconTheme(const QString& root)
{
    const QString theme = root + QStringLiteral("/pairdesk-test");
    if (!QDir().mkpath(theme + QStringLiteral("/64x64/mimetypes"))) {
        return false;
    }
    QFile index(theme + QStringLiteral("/index.theme"));
    if (!index.open(QIODevice::WriteOnly)) {
        return false;
    }
    index.write("[Icon Theme]\nName=pairdesk-test\nDirectories=64x64/mimetypes\n\n"
                "[64x64/mimetypes]\nSize=64\nContext=MimeTypes\nType=Fixed\n");
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(kTextPlainColour);
    return icon.save(theme + QStringLiteral("/64x64/mimetypes/text-plain.png"));
}

QImage shownIcon(DocumentRelayWidget& window)
{
    return window.findChild<QLabel*>(QStringLiteral("fileIconLabel"))->pixmap(Qt::ReturnByValue).toImage();
}

// What a type shows whose icon the test theme lacks, and whose generic icon it lacks too.
QImage plainDocument()
{
    return QIcon(QStringLiteral(":/images/document_t.svg"))
        .pixmap(60, 60)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

QLabel* nameLabel(DocumentRelayWidget& window)
{
    return window.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
}

} // namespace

class TestRelayDocument : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_icons;

private slots:
    void initTestCase()
    {
        QVERIFY(makeIconTheme(m_icons.path()));
        QIcon::setThemeSearchPaths({m_icons.path()});
        QIcon::setThemeName(QStringLiteral("pairdesk-test"));
    }

    void iconNameByFileNameAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("iconName");
        QTest::newRow("text") << "notes.txt"
                              << "text-plain";
        QTest::newRow("PDF") << "paper.pdf"
                             << "application-pdf";
        QTest::newRow("unknown suffix") << "blob.zz9"
                                        << "";
    }

    void iconNameByFileNameAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, iconName);

        QCOMPARE(DocumentRelayWidget::getIconName(QFileInfo(QDir::homePath() + QLatin1Char('/') + name)), iconName);
    }

    void themeIconOfTheType()
    {
        DocumentRelayWidget window;

        window.setDocumentLabel(QDir::homePath() + QStringLiteral("/notes.txt"));

        const QImage icon = shownIcon(window);
        QCOMPARE(icon.size(), QSize(60, 60));
        QCOMPARE(icon.pixelColor(30, 30), kTextPlainColour);
        QCOMPARE(nameLabel(window)->text(), QStringLiteral("notes.txt"));
    }

    // Two documents in turn, the second of no known type: it shows the generic icon, not the first one's.
    void withoutTypeTheGenericIcon()
    {
        DocumentRelayWidget window;
        window.setDocumentLabel(QDir::homePath() + QStringLiteral("/notes.txt"));
        QCOMPARE(shownIcon(window).pixelColor(30, 30), kTextPlainColour);
        LogCapture log;

        window.setDocumentLabel(QDir::homePath() + QStringLiteral("/blob.zz9"));

        QVERIFY(log.contains(QStringLiteral("DocumentRelayWidget::setDocumentLabel not get Icon")));
        QCOMPARE(shownIcon(window).convertToFormat(QImage::Format_ARGB32), plainDocument());
        QCOMPARE(nameLabel(window)->text(), QStringLiteral("blob.zz9"));
    }

    // A type that the theme has no icon of shows its generic icon, or a plain document: never nothing.
    void withoutThemeIconTheGenericOne()
    {
        DocumentRelayWidget window;
        window.setDocumentLabel(QDir::homePath() + QStringLiteral("/notes.txt"));
        LogCapture log;

        window.setDocumentLabel(QDir::homePath() + QStringLiteral("/paper.pdf"));

        QVERIFY(!log.contains(QStringLiteral("DocumentRelayWidget::setDocumentLabel not get Icon")));
        QCOMPARE(shownIcon(window).convertToFormat(QImage::Format_ARGB32), plainDocument());
        QCOMPARE(nameLabel(window)->text(), QStringLiteral("paper.pdf"));
    }

    // A file name holds no "/", so the markup has no closing tag.
    void nameIsShownAsCharacters()
    {
        DocumentRelayWidget window;

        window.setDocumentLabel(QDir::homePath() + QStringLiteral("/<i>x<i>.txt"));

        QCOMPARE(nameLabel(window)->text(), QStringLiteral("<i>x<i>.txt"));
        QCOMPARE(nameLabel(window)->textFormat(), Qt::PlainText);
    }

    void emptyPathChangesNothing()
    {
        const QString path = QDir::homePath() + QStringLiteral("/notes.txt");
        DocumentRelayWidget window;
        window.setDocumentLabel(path);
        Zarn::TestHooks::clearShownFolders();

        window.setDocumentLabel(QString());
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("locationButton")), Qt::LeftButton);

        QCOMPARE(nameLabel(window)->text(), QStringLiteral("notes.txt"));
        QCOMPARE(Zarn::TestHooks::shownFolders(), (QList<Zarn::TestHooks::ShowFolderCall>{{path, QString()}}));
    }
};

QTEST_MAIN(TestRelayDocument)
#include "tst_relay_document.moc"
