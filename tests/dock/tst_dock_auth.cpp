// The authorisation dialog over small "daemon-config.conf" fixtures: when it asks, what its answers write, its
// countdown and its "Do not ask again" label.
#include "computerauthcontrol.h"
#include "dockconfigfixture.h"
#include "logcapture.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

#include <optional>

namespace Fixture = DockConfigFixture;

static void registerDockResources()
{
    Q_INIT_RESOURCE(dockimages);
    Utils::addSharedFont();
}

namespace {

const QString kPlainFileFolder = QStringLiteral("<the folder is a plain file>");
const QString kUnchanged = QStringLiteral("unchanged");

// Counts the times a widget was shown.
class ShowCounter : public QObject
{
public:
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        shows += event->type() == QEvent::Show ? 1 : 0;
        return false;
    }
};

QString arrays(const QString& connectIds, const QString& accessIds)
{
    return QStringLiteral("{\"ForeverConnectDevInfo\": %1, \"ForeverAccessPcDevInfo\": %2}").arg(connectIds, accessIds);
}

// The fixture's text for the configuration folder: no file, a plain file instead of the folder, or the file.
bool setUpConfig(const QString& file)
{
    if (file.isEmpty()) {
        return true;
    }
    if (file == kPlainFileFolder) {
        return Fixture::write(Fixture::folder(), "not a folder");
    }
    return Fixture::write(Fixture::daemonConfigPath(), file.toUtf8());
}

QPushButton* buttonStartingWith(QWidget& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text().startsWith(text)) {
            return button;
        }
    }
    return nullptr;
}

Zarn::Widget::YvLabel* labelWithText(QWidget& dialog, const QString& text)
{
    for (auto* label : dialog.findChildren<Zarn::Widget::YvLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

} // namespace

class TestDockAuth : public QObject
{
    Q_OBJECT

    std::optional<LogCapture> m_log;

private slots:
    void initTestCase()
    {
        registerDockResources();
        m_log.emplace();
    }

    void init() { QVERIFY(Fixture::clear()); }

    void asks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QString>("logged");

        const QString connectAlice = arrays("[\"alice\"]", "[]");
        const QString accessAlice = arrays("[]", "[\"alice\"]");
        QTest::newRow("no file: made with two empty arrays")
            << QString() << 0 << "alice" << true << "create conf success";
        QTest::newRow("listed for connecting, asked for access") << connectAlice << 1 << "alice" << true << "";
        QTest::newRow("listed for access, asked for connecting") << accessAlice << 0 << "alice" << true << "";
        QTest::newRow("listed for connecting") << connectAlice << 0 << "alice" << false << "";
        QTest::newRow("listed for access") << accessAlice << 1 << "alice" << false << "";
        QTest::newRow("listed in another case") << connectAlice << 0 << "Alice" << true << "";
        QTest::newRow("invalid JSON") << "{\"ForeverConnectDevInfo\": [\"alice\"" << 0 << "alice" << true
                                      << "json error!";
        QTest::newRow("entries that are no identifiers")
            << arrays("[1, \"\", {\"tesselId\": \"alice\"}, \"bob\"]", "[]") << 0 << "alice" << true << "";
        QTest::newRow("empty identifier, \"\" listed") << arrays("[\"\"]", "[\"\"]") << 0 << "" << true << "";
        QTest::newRow("the folder is a plain file")
            << kPlainFileFolder << 0 << "alice" << true << "mkdir vorlen-mobile-daemon config path is failed!";
    }

    void asks()
    {
        QFETCH(QString, file);
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(bool, asks);
        QFETCH(QString, logged);
        QVERIFY(setUpConfig(file));
        const int linesBefore = m_log->lines().size();

        ComputerAuthControl dialog(AUTHTYPE(type), QStringLiteral("Phone"), id);
        ShowCounter counter(&dialog);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.showDialog();

        if (asks) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.findChild<QCheckBox*>()->isEnabled(), !id.isEmpty());
        } else {
            QCOMPARE(finished.count(), 1);
            QVERIFY(dialog.m_bAccept);
            QCOMPARE(counter.shows, 0);
        }
        if (file.isEmpty()) {
            QCOMPARE(Fixture::jq(QStringLiteral("[.ForeverConnectDevInfo, .ForeverAccessPcDevInfo]"),
                                 Fixture::daemonConfigPath()),
                     QStringLiteral("[[],[]]"));
        }
        if (!logged.isEmpty()) {
            QVERIFY2(m_log->lines().mid(linesBefore).contains(logged), qPrintable(logged));
        }
    }

    void answers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("noAsk");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QString>("connectIds");
        QTest::addColumn<QString>("accessIds");

        QTest::newRow("no file, Allow with the box, connecting")
            << QString() << 0 << "alice" << true << true << "[\"alice\"]"
            << "[]";
        QTest::newRow("no file, Allow with the box, access") << QString() << 1 << "alice" << true << true << "[]"
                                                             << "[\"alice\"]";
        QTest::newRow("no file, Allow") << QString() << 0 << "alice" << false << true << kUnchanged << kUnchanged;
        QTest::newRow("no file, Decline with the box")
            << QString() << 0 << "alice" << true << false << kUnchanged << kUnchanged;
        QTest::newRow("listed already, Allow with the box")
            << arrays("[\"alice\"]", "[\"dave\"]") << 0 << "alice" << true << true << "[\"alice\"]"
            << "[\"dave\"]";
        QTest::newRow("entries that are no identifiers are dropped")
            << arrays("[1, \"\", {\"tesselId\": \"alice\"}, \"bob\"]", "[2, \"carol\", \"\", \"carol\"]") << 0
            << "alice" << true << true << "[\"bob\",\"alice\"]"
            << "[\"carol\"]";
        QTest::newRow("invalid JSON, Allow with the box") << "[\"alice\"" << 1 << "alice" << true << true << "[]"
                                                          << "[\"alice\"]";
        QTest::newRow("empty identifier, Allow with the box")
            << arrays("[\"\"]", "[]") << 0 << "" << true << true << kUnchanged << kUnchanged;
        QTest::newRow("the folder is a plain file, Allow with the box")
            << kPlainFileFolder << 0 << "alice" << true << true << kUnchanged << kUnchanged;
    }

    void answers()
    {
        QFETCH(QString, file);
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(bool, noAsk);
        QFETCH(bool, allow);
        QFETCH(QString, connectIds);
        QFETCH(QString, accessIds);
        QVERIFY(setUpConfig(file));

        ComputerAuthControl dialog(AUTHTYPE(type), QStringLiteral("Phone"), id);
        const QString path = Fixture::daemonConfigPath();
        const QByteArray bytesBefore = Fixture::read(path);
        const quint64 inodeBefore = Fixture::inode(path);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        if (noAsk) {
            QTest::mouseClick(dialog.findChild<QCheckBox*>(), Qt::LeftButton);
        }
        buttonStartingWith(dialog, allow ? QStringLiteral("Allow") : QStringLiteral("Decline"))->click();

        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.m_bAccept, allow);
        QVERIFY(!dialog.isVisible());
        if (connectIds == kUnchanged) {
            QCOMPARE(Fixture::read(path), bytesBefore);
            QCOMPARE(Fixture::inode(path), inodeBefore);
            return;
        }
        QCOMPARE(Fixture::jq(QStringLiteral("keys"), path),
                 QStringLiteral("[\"ForeverAccessPcDevInfo\",\"ForeverConnectDevInfo\"]"));
        QCOMPARE(Fixture::jq(QStringLiteral(".ForeverConnectDevInfo"), path), connectIds);
        QCOMPARE(Fixture::jq(QStringLiteral(".ForeverAccessPcDevInfo"), path), accessIds);
        QVERIFY(Fixture::inode(path) != inodeBefore);

        // The next request of the same account is answered without asking.
        ComputerAuthControl next(AUTHTYPE(type), QStringLiteral("Phone"), id);
        QSignalSpy nextFinished(&next, &QDialog::finished);
        next.showDialog();
        QCOMPARE(nextFinished.count(), 1);
        QVERIFY(next.m_bAccept);
    }

    // The daemon waits 30 s: the dialog answers within 29.
    void countdown_data()
    {
        QTest::addColumn<bool>("allowInLastSecond");
        QTest::newRow("Allow in the last second") << true;
        QTest::newRow("no answer") << false;
    }

    void countdown()
    {
        QFETCH(bool, allowInLastSecond);
        ComputerAuthControl dialog(AUTHTYPE_CONNECT, QStringLiteral("Phone"), QStringLiteral("alice"));
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.showDialog();
        QPushButton* decline = buttonStartingWith(dialog, QStringLiteral("Decline"));
        QCOMPARE(decline->text(), QStringLiteral("Decline (29s)"));
        for (int tick = 0; tick < 28; ++tick) {
            dialog.slot_timeOut();
        }
        QCOMPARE(decline->text(), QStringLiteral("Decline (1s)"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);

        if (allowInLastSecond) {
            buttonStartingWith(dialog, QStringLiteral("Allow"))->click();
            QCOMPARE(finished.count(), 1);
            QVERIFY(dialog.m_bAccept);
            return;
        }
        dialog.slot_timeOut();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog.m_bAccept);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!decline->isEnabled());
        QVERIFY(!buttonStartingWith(dialog, QStringLiteral("Allow"))->isEnabled());
        dialog.slot_timeOut();
        QCOMPARE(finished.count(), 1);
    }

    void noAskLabel_data()
    {
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<bool>("checked");
        QTest::newRow("left") << QList<int>{Qt::LeftButton} << true;
        QTest::newRow("left twice") << QList<int>{Qt::LeftButton, Qt::LeftButton} << false;
        QTest::newRow("right") << QList<int>{Qt::RightButton} << false;
        QTest::newRow("middle") << QList<int>{Qt::MiddleButton} << false;
    }

    void noAskLabel()
    {
        QFETCH(QList<int>, presses);
        QFETCH(bool, checked);
        ComputerAuthControl dialog(AUTHTYPE_ACCESS, QStringLiteral("Phone"), QStringLiteral("alice"));
        dialog.showDialog();
        Zarn::Widget::YvLabel* label = labelWithText(dialog, QStringLiteral("Do not ask again"));
        QVERIFY(label);
        for (int button : presses) {
            QTest::mouseClick(label, Qt::MouseButton(button));
        }
        QCOMPARE(dialog.findChild<QCheckBox*>()->isChecked(), checked);
    }

    // Without an identifier the box stays off, also through its label.
    void noAskWithoutIdentifier()
    {
        ComputerAuthControl dialog(AUTHTYPE_CONNECT, QStringLiteral("Phone"), QString());
        dialog.showDialog();
        QTest::mouseClick(labelWithText(dialog, QStringLiteral("Do not ask again")), Qt::LeftButton);
        QVERIFY(!dialog.findChild<QCheckBox*>()->isChecked());
    }

    void layout_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::newRow("connecting") << 0 << "Requesting connection with the computer";
        QTest::newRow("access") << 1 << "Requesting access to files on the computer";
    }

    void layout()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        const QString name = QStringLiteral("<i>P</i>");
        ComputerAuthControl dialog(AUTHTYPE(type), name, QStringLiteral("alice"));
        dialog.showDialog();
        QCOMPARE(dialog.size(), QSize(380, 287));
        QVERIFY(labelWithText(dialog, title));
        Zarn::Widget::YvLabel* nameLabel = labelWithText(dialog, name);
        QVERIFY(nameLabel);
        QCOMPARE(nameLabel->textFormat(), Qt::PlainText);
        QCOMPARE(buttonStartingWith(dialog, QStringLiteral("Allow"))->size(), QSize(170, 36));
        QCOMPARE(buttonStartingWith(dialog, QStringLiteral("Decline"))->size(), QSize(170, 36));
        const QString grab = qEnvironmentVariable("PAIRDESK_GRAB_DIR");
        if (!grab.isEmpty()) {
            dialog.grab().save(grab + QStringLiteral("/auth_%1.png").arg(type));
        }
    }
};

QTEST_MAIN(TestDockAuth)
#include "tst_dock_auth.moc"
