// The authorisation dialog over small "daemon-config.conf" fixtures (when it asks, what its answers write, its
// countdown and its "Do not ask again" label), the access notice's path and countdown, and the discovery settings
// dialog over small "connect_setting.conf" fixtures.
#include "computerauthcontrol.h"
#include "connectsettingdialog.h"
#include "custompressedlabel.h"
#include "dockappletprobe.h"
#include "dockconfigfixture.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "mobilecurrentaccessinfo.h"
#include "utils.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvswitchbutton.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QCheckBox>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace Fixture = DockConfigFixture;
using DockAppletProbe::buttonStartingWith;

// Stands outside the namespaces because Q_INIT_RESOURCE declares a function of the global
// namespace and does not work inside another one.
static void registerDockResources()
{
    Q_INIT_RESOURCE(dockimages);
    Utils::addSharedFont();
}

namespace {

// Marks the data rows in which setUpConfig() puts a plain file where the folder should be, so that
// the dialog can neither make the folder nor write into it.
const QString kPlainFileFolder = QStringLiteral("<the folder is a plain file>");
// As the expected arrays of a row: the answer must leave the file alone, down to its inode.
const QString kUnchanged = QStringLiteral("unchanged");

// Counts the times a widget was shown.
class ShowCounter : public QObject
{
public:
    // Sees the widget's events from here on, so it has to be made before the call under test.
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Also counts a window that was shown and hidden again at once, which isVisible() would
        // miss.
        shows += event->type() == QEvent::Show ? 1 : 0;
        // The event goes on to the widget, so counting does not change its behaviour.
        return false;
    }
};

// Both arguments are JSON text and go in unquoted: "[\"alice\"]" and "[]" give one array with
// alice and one empty array. This lets a row pass entries of other types as well.
QString arrays(const QString& connectIds, const QString& accessIds)
{
    return QStringLiteral("{\"ForeverConnectDevInfo\": %1, \"ForeverAccessPcDevInfo\": %2}").arg(connectIds, accessIds);
}

// The fixture's text for the configuration folder: no file, a plain file instead of the folder, or the file.
bool setUpConfig(const QString& file)
{
    // init() has cleared the folder already, so there is nothing to do for "no file".
    if (file.isEmpty()) {
        return true;
    }
    if (file == kPlainFileFolder) {
        // Writes to the folder's own path, which makes it a plain file.
        return Fixture::write(Fixture::folder(), "not a folder");
    }
    return Fixture::write(Fixture::daemonConfigPath(), file.toUtf8());
}

// The text must match in full; null when no label has it.
Zarn::Widget::YvLabel* labelWithText(QWidget& dialog, const QString& text)
{
    for (auto* label : dialog.findChildren<Zarn::Widget::YvLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

// Sets HOME for one test and restores it.
class ScopedHome
{
public:
    // The old value is kept before HOME is overwritten, so the object has to outlive everything
    // that is to see the new home.
    explicit ScopedHome(const QString& home) : m_saved(qgetenv("HOME")) { qputenv("HOME", home.toLocal8Bit()); }
    // As a destructor it also runs when a failed check leaves the test early, so the tests that
    // follow do not inherit the temporary home.
    ~ScopedHome() { qputenv("HOME", m_saved); }

private:
    QByteArray m_saved;
};

// Finds the label by its prefix and returns the whole text, prefix included. Without such a label
// the marker text shows up in the failed comparison.
QString pathShown(const MobileCurrentAccessInfo& notice)
{
    for (auto* label : notice.findChildren<Zarn::Widget::YvLabel*>()) {
        if (label->text().startsWith(QStringLiteral("File path:"))) {
            return label->text();
        }
    }
    return QStringLiteral("<no path label>");
}

// The text colour that marks the selected row; rowMarks() reports other colours as "black".
const QColor kBlue(0x00, 0x80, 0xFF);

// The discovery dialog's LAN rows, for the values 2, 1 and 0 in this order.
struct LanRows
{
    // labels and buttons are used with the same index: 0 stands for the value 2, 1 for 1 and 2 for
    // 0.
    QList<CustomPressedLabel*> labels;
    QList<QRadioButton*> buttons;
};

LanRows lanRows(ConnectSettingDialog& dialog)
{
    LanRows rows;
    // The labels are looked up by text in the order of the values, whatever their order in the
    // dialog.
    for (const char* text :
         {"Discoverable for everyone", "Discoverable for the same Tessel ID only", "Undiscoverable"}) {
        for (auto* label : dialog.findChildren<CustomPressedLabel*>()) {
            if (label->text() == QLatin1String(text)) {
                rows.labels.append(label);
            }
        }
    }
    // Taken in the order in which findChildren() returns them. The pairing with the labels rests
    // on the dialog's buttons coming in the order 2, 1, 0.
    rows.buttons = dialog.findChildren<QRadioButton*>();
    return rows;
}

// Each row as "blue"/"black" and "selected"/"-", for the values 2, 1 and 0.
QStringList rowMarks(ConnectSettingDialog& dialog)
{
    const LanRows rows = lanRows(dialog);
    QStringList marks;
    for (int row = 0; row < rows.labels.size(); ++row) {
        // Colour and check mark are read separately, so a row that is checked but not coloured, or
        // the reverse, shows up in the marks.
        const bool blue = rows.labels.at(row)->palette().color(QPalette::WindowText) == kBlue;
        marks.append(
            QStringLiteral("%1 %2").arg(blue ? "blue" : "black", rows.buttons.at(row)->isChecked() ? "selected" : "-"));
    }
    return marks;
}

// The marks expected for a LAN value: marksOf(1) is "black -", "blue selected", "black -". A value
// without a row, such as -1, gives three unselected rows.
QStringList marksOf(int lan)
{
    QStringList marks;
    for (int row : {2, 1, 0}) {
        marks.append(row == lan ? QStringLiteral("blue selected") : QStringLiteral("black -"));
    }
    return marks;
}

} // namespace

// Tests of three dialogs: ComputerAuthControl, MobileCurrentAccessInfo and ConnectSettingDialog.
// The first and the last work on real files below the test's HOME, so init() empties the folder,
// the test writes its fixture, drives the dialog, and then reads the file back from the disk. Time
// does not pass by waiting: the countdown tests call the dialogs' slot_timeOut() themselves, one
// call for each second.
class TestDockAuth : public QObject
{
    Q_OBJECT

    std::optional<LogCapture> m_log;

private slots:
    void initTestCase()
    {
        // Comes before the first dialog is built, so that images and font are there for the
        // layouts that are measured.
        registerDockResources();
        m_log.emplace();
    }

    // Runs before each data row too, so no row sees what the previous one wrote.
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
        // This row and the next show that the two lists are separate: an account listed for one
        // kind of request is still asked about the other.
        QTest::newRow("listed for connecting, asked for access") << connectAlice << 1 << "alice" << true << "";
        QTest::newRow("listed for access, asked for connecting") << accessAlice << 0 << "alice" << true << "";
        QTest::newRow("listed for connecting") << connectAlice << 0 << "alice" << false << "";
        QTest::newRow("listed for access") << accessAlice << 1 << "alice" << false << "";
        // Identifiers are compared with their case, so "Alice" does not match the listed "alice".
        QTest::newRow("listed in another case") << connectAlice << 0 << "Alice" << true << "";
        QTest::newRow("invalid JSON") << "{\"ForeverConnectDevInfo\": [\"alice\"" << 0 << "alice" << true
                                      << "json error!";
        // The object holds "alice" as a value, yet just a plain text entry counts as a listed
        // identifier.
        QTest::newRow("entries that are no identifiers")
            << arrays("[1, \"\", {\"tesselId\": \"alice\"}, \"bob\"]", "[]") << 0 << "alice" << true << "";
        // An empty identifier must not match the empty entry, or a phone without an account would
        // be let in unasked.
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
        // Decides here: a listed account is accepted at once, and for others the dialog opens.
        dialog.showDialog();

        if (asks) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(dialog.isVisible());
            // The box can be ticked just when there is an identifier to remember.
            QCOMPARE(dialog.findChild<QCheckBox*>()->isEnabled(), !id.isEmpty());
        } else {
            QCOMPARE(finished.count(), 1);
            QVERIFY(dialog.m_bAccept);
            // Hidden at the end would not be enough: the dialog must not have appeared for a
            // moment either.
            QCOMPARE(counter.shows, 0);
        }
        if (file.isEmpty()) {
            // Selects the two arrays by name, so their order in the file does not matter.
            QCOMPARE(Fixture::jq(QStringLiteral("[.ForeverConnectDevInfo, .ForeverAccessPcDevInfo]"),
                                 Fixture::daemonConfigPath()),
                     QStringLiteral("[[],[]]"));
        }
        if (!logged.isEmpty()) {
            // contains() on the list compares whole lines, so the message must be logged exactly
            // like this.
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
        // Allow without the box holds for this one request, so nothing is stored.
        QTest::newRow("no file, Allow") << QString() << 0 << "alice" << false << true << kUnchanged << kUnchanged;
        // A refusal is not remembered, even with the box ticked.
        QTest::newRow("no file, Decline with the box")
            << QString() << 0 << "alice" << true << false << kUnchanged << kUnchanged;
        // The identifier is not added a second time, and the other list is written back as it was.
        QTest::newRow("listed already, Allow with the box")
            << arrays("[\"alice\"]", "[\"dave\"]") << 0 << "alice" << true << true << "[\"alice\"]"
            << "[\"dave\"]";
        // Writing tidies both lists: of the first, "bob" stays and "alice" is appended; of the
        // second, the number and the empty text go and the repeated "carol" stays once.
        QTest::newRow("entries that are no identifiers are dropped")
            << arrays("[1, \"\", {\"tesselId\": \"alice\"}, \"bob\"]", "[2, \"carol\", \"\", \"carol\"]") << 0
            << "alice" << true << true << "[\"bob\",\"alice\"]"
            << "[\"carol\"]";
        // Unreadable contents are replaced by a valid file with just the new entry.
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
        // Read after the dialog was built, so whatever its constructor did to the file counts as
        // the state before the answer.
        const QByteArray bytesBefore = Fixture::read(path);
        const quint64 inodeBefore = Fixture::inode(path);
        QSignalSpy finished(&dialog, &QDialog::finished);
        // show() and not showDialog(): the latter would accept an account that is listed already,
        // and that row needs the question on screen.
        dialog.show();
        if (noAsk) {
            // In the row with an empty identifier the box is disabled and the click has no effect.
            QTest::mouseClick(dialog.findChild<QCheckBox*>(), Qt::LeftButton);
        }
        // Found by the start of the text, as Decline carries its remaining seconds.
        buttonStartingWith(&dialog, allow ? QStringLiteral("Allow") : QStringLiteral("Decline"))->click();

        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.m_bAccept, allow);
        QVERIFY(!dialog.isVisible());
        if (connectIds == kUnchanged) {
            QCOMPARE(Fixture::read(path), bytesBefore);
            // Equal bytes could also come from a rewrite; an unchanged inode shows that the file
            // was not replaced. With no file there, both sides are 0.
            QCOMPARE(Fixture::inode(path), inodeBefore);
            return;
        }
        // jq sorts the output of "keys", so this checks that the file has these two keys and no
        // others, whatever their order.
        QCOMPARE(Fixture::jq(QStringLiteral("keys"), path),
                 QStringLiteral("[\"ForeverAccessPcDevInfo\",\"ForeverConnectDevInfo\"]"));
        QCOMPARE(Fixture::jq(QStringLiteral(".ForeverConnectDevInfo"), path), connectIds);
        QCOMPARE(Fixture::jq(QStringLiteral(".ForeverAccessPcDevInfo"), path), accessIds);
        // A new inode shows that the file was replaced as a whole and not rewritten in place, so a
        // reader does not meet a half-written one.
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
        QPushButton* decline = buttonStartingWith(&dialog, QStringLiteral("Decline"));
        QCOMPARE(decline->text(), QStringLiteral("Decline (29s)"));
        // 29 - 28 = 1: the dialog is still open with one second left.
        for (int tick = 0; tick < 28; ++tick) {
            dialog.slot_timeOut();
        }
        QCOMPARE(decline->text(), QStringLiteral("Decline (1s)"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);

        if (allowInLastSecond) {
            // An answer in the last second counts like an earlier one.
            buttonStartingWith(&dialog, QStringLiteral("Allow"))->click();
            QCOMPARE(finished.count(), 1);
            QVERIFY(dialog.m_bAccept);
            return;
        }
        // The 29th tick brings the count to 0 and ends the dialog as a refusal.
        dialog.slot_timeOut();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog.m_bAccept);
        QVERIFY(!dialog.isVisible());
        // With both buttons disabled, a late click cannot turn the refusal into a permission.
        QVERIFY(!decline->isEnabled());
        QVERIFY(!buttonStartingWith(&dialog, QStringLiteral("Allow"))->isEnabled());
        // A tick that arrives after the end must not finish the dialog a second time.
        dialog.slot_timeOut();
        QCOMPARE(finished.count(), 1);
    }

    void noAskLabel_data()
    {
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<bool>("checked");
        QTest::newRow("left") << QList<int>{Qt::LeftButton} << true;
        // Each left press on the label toggles the box, so two presses bring it back to unticked.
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
            // Presses the label beside the box, which has to pass the click on to the box.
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
        // Would show as an italic P if the label took it for rich text.
        const QString name = QStringLiteral("<i>P</i>");
        ComputerAuthControl dialog(AUTHTYPE(type), name, QStringLiteral("alice"));
        dialog.showDialog();
        QCOMPARE(dialog.size(), QSize(380, 287));
        QVERIFY(labelWithText(dialog, title));
        Zarn::Widget::YvLabel* nameLabel = labelWithText(dialog, name);
        QVERIFY(nameLabel);
        QCOMPARE(nameLabel->textFormat(), Qt::PlainText);
        QCOMPARE(buttonStartingWith(&dialog, QStringLiteral("Allow"))->size(), QSize(170, 36));
        QCOMPARE(buttonStartingWith(&dialog, QStringLiteral("Decline"))->size(), QSize(170, 36));
        // With PAIRDESK_GRAB_DIR set, the dialog is also saved as a picture for looking at; the
        // checks do not depend on it. save() makes no folder, so it has to exist.
        const QString grab = qEnvironmentVariable("PAIRDESK_GRAB_DIR");
        if (!grab.isEmpty()) {
            dialog.grab().save(grab + QStringLiteral("/auth_%1.png").arg(type));
        }
    }

    // HOME is <tmp>/al beside <tmp>/alfred.
    void noticePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        // <home> and <tmp> are filled in by noticePath(), because the temporary folder's name is
        // known just while the test runs. The home folder itself is shown in full.
        QTest::newRow("home itself") << "<home>"
                                     << "File path:<home>";
        // Below home, the home part is left out and the slash after it stays.
        QTest::newRow("below home") << "<home>/Documents"
                                    << "File path:/Documents";
        // "<tmp>/al" is a textual prefix of "<tmp>/alfred/x" but not a parent folder, so nothing
        // may be cut off.
        QTest::newRow("a sibling sharing home's first letters") << "<tmp>/alfred/x"
                                                                << "File path:<tmp>/alfred/x";
        QTest::newRow("outside home") << "/etc"
                                      << "File path:/etc";
        QTest::newRow("empty") << ""
                               << "File path:";
    }

    void noticePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("al")) && QDir(tmp.path()).mkpath(QStringLiteral("alfred/x")));
        const QString home = tmp.path() + QStringLiteral("/al");
        // Declared after tmp and so destroyed before it: HOME is back to its old value when the
        // folder is removed.
        const ScopedHome scopedHome(home);
        const auto expand = [&](QString text) {
            return text.replace(QLatin1String("<home>"), home).replace(QLatin1String("<tmp>"), tmp.path());
        };

        MobileCurrentAccessInfo notice(QStringLiteral("Phone"));
        notice.setPath(expand(path));
        QCOMPARE(pathShown(notice), expand(shown));
        // No show() was called: setPath() itself brings the notice up.
        QVERIFY(notice.isVisible());
    }

    void noticeLongPathElided()
    {
        MobileCurrentAccessInfo notice(QStringLiteral("Phone"));
        // 305 characters are far more than the notice's width holds. The text must end in an
        // ellipsis (U+2026), so the start of the path stays readable.
        notice.setPath(QStringLiteral("/srv/") + QString(300, QLatin1Char('x')));
        QVERIFY(pathShown(notice).endsWith(QChar(0x2026)));
    }

    void noticeCountdown()
    {
        MobileCurrentAccessInfo notice(QStringLiteral("Phone"));
        QSignalSpy finished(&notice, &QDialog::finished);
        notice.setPath(QStringLiteral("/etc"));
        const auto tick = [&](int times) {
            for (int step = 0; step < times; ++step) {
                notice.slot_timeOut();
            }
        };
        // After 60 ticks the notice is still there; the next one hides it.
        tick(60);
        QVERIFY(notice.isVisible());
        tick(1);
        QVERIFY(notice.isHidden());

        // Hidden, it keeps counting; a new path shows it with a fresh minute.
        tick(5);
        notice.setPath(QStringLiteral("/usr"));
        QVERIFY(notice.isVisible());
        QCOMPARE(pathShown(notice), QStringLiteral("File path:/usr"));
        // Had the five ticks spent hidden been taken off the new minute, the notice would be gone
        // before these 60 are over.
        tick(60);
        QVERIFY(notice.isVisible());
        tick(1);
        QVERIFY(notice.isHidden());

        // The close button hides without finishing; Escape finishes.
        notice.setPath(QStringLiteral("/usr"));
        notice.findChild<Zarn::Widget::YvWindowCloseButton*>()->click();
        QVERIFY(notice.isHidden());
        // Hiding without finishing leaves the notice usable: the next setPath() shows it again.
        QCOMPARE(finished.count(), 0);
        notice.setPath(QStringLiteral("/usr"));
        QTest::keyClick(&notice, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
    }

    void noticeLayout()
    {
        const QString name = QStringLiteral("<i>P</i>");
        MobileCurrentAccessInfo notice(name);
        // The notice has a signal of this name, which hides QObject::disconnect(); the spy watches
        // the signal.
        QSignalSpy disconnected(&notice, &MobileCurrentAccessInfo::disconnect);
        notice.setPath(QStringLiteral("/etc"));
        // 310 x 195, higher where its texts need more: the sentence wraps to two lines of its 180 px.
        QCOMPARE(notice.width(), 310);
        QCOMPARE(notice.height(), qMax(195, notice.layout()->totalHeightForWidth(310)));
        Zarn::Widget::YvLabel* nameLabel = labelWithText(notice, name);
        QVERIFY(nameLabel);
        QCOMPARE(nameLabel->textFormat(), Qt::PlainText);
        QVERIFY(labelWithText(notice, QStringLiteral("is accessing files on the computer")));
        QVERIFY(labelWithText(notice, QStringLiteral("If it was not your request, please ")));
        auto* link = notice.findChild<Zarn::Widget::YvCommandLinkButton*>();
        QCOMPARE(link->text(), QStringLiteral("disconnect"));
        link->click();
        QCOMPARE(disconnected.count(), 1);
        // The link just reports the wish; the notice itself stays open.
        QVERIFY(notice.isVisible());
        const QString grab = qEnvironmentVariable("PAIRDESK_GRAB_DIR");
        if (!grab.isEmpty()) {
            notice.grab().save(grab + QStringLiteral("/notice.png"));
        }
    }

    // The dialog shows the values as the daemon reads them, and opening it leaves the file byte for byte.
    void settingsShows_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<bool>("remote");
        QTest::newRow("lan 1, wan 0") << "lan_discovered=1\nwan_discovered=0\n" << marksOf(1) << false;
        QTest::newRow("lan 2, wan 1") << "lan_discovered=2\nwan_discovered=1\n" << marksOf(2) << true;
        QTest::newRow("lan 0, wan 1") << "lan_discovered=0\nwan_discovered=1\n" << marksOf(0) << true;
        // A number without a row leaves the three rows unselected; the dialog does not choose one
        // in its place.
        QTest::newRow("lan 7") << "lan_discovered=7\nwan_discovered=1\n" << marksOf(-1) << true;
        // Text that is no number counts as 0, which selects "Undiscoverable".
        QTest::newRow("lan abc") << "lan_discovered=abc\nwan_discovered=0\n" << marksOf(0) << false;
        // Values other than 0 turn the switch on, not just 1.
        QTest::newRow("wan 5") << "lan_discovered=2\nwan_discovered=5\n" << marksOf(2) << true;
        QTest::newRow("keys absent") << "[other]\nkey=1\n" << marksOf(0) << false;
        // A null text stands for "no file". Its marks differ from those of a file without the
        // keys: no row is selected, whereas absent keys read as 0.
        QTest::newRow("no file") << QString() << marksOf(-1) << false;
    }

    void settingsShows()
    {
        QFETCH(QString, ini);
        QFETCH(QStringList, marks);
        QFETCH(bool, remote);
        if (!ini.isNull()) {
            writeConnectSettingText(ini);
        }
        const QByteArray before = Fixture::read(connectSettingPath());
        const quint64 inodeBefore = Fixture::inode(connectSettingPath());
        {
            ConnectSettingDialog dialog;
            dialog.show();
            QCOMPARE(rowMarks(dialog), marks);
            QCOMPARE(dialog.findChild<Zarn::Widget::YvSwitchButton*>()->isChecked(), remote);
            // Closed and destroyed before the file is compared, so a write on closing would be
            // noticed too.
            dialog.close();
        }
        QCOMPARE(Fixture::read(connectSettingPath()), before);
        QCOMPARE(Fixture::inode(connectSettingPath()), inodeBefore);
        // Opening the dialog must not create the file either.
        QCOMPARE(QFileInfo::exists(connectSettingPath()), !ini.isNull());
    }

    // What a user's press writes and reports.
    void settingsChoices_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("press");
        // "lan wan" as read back from the file; empty when the press must leave the file
        // untouched.
        QTest::addColumn<QString>("written");
        // "lan wan" as sent by the signal, followed by "as written" if the file held the same
        // values at that moment; empty when no signal is expected.
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QStringList>("marks");

        const QString lan2wan0 = QStringLiteral("lan_discovered=2\nwan_discovered=0\n");
        QTest::newRow("switch on with lan 2") << lan2wan0 << "switch"
                                              << "2 1"
                                              << "2 1 as written" << marksOf(2);
        QTest::newRow("switch off") << "lan_discovered=1\nwan_discovered=1\n"
                                    << "switch"
                                    << "1 0"
                                    << "1 0 as written" << marksOf(1);
        QTest::newRow("the remote row's label") << lan2wan0 << "remote label"
                                                << "2 1"
                                                << "2 1 as written" << marksOf(2);
        // Pressing the row that is selected already is no change, so it neither writes nor
        // reports.
        QTest::newRow("the selected row's label") << lan2wan0 << "label 2"
                                                  << ""
                                                  << "" << marksOf(2);
        // The new LAN value is written, but with the switch off no signal is sent.
        QTest::newRow("another row's label") << lan2wan0 << "label 0"
                                             << "0 0"
                                             << "" << marksOf(0);
        QTest::newRow("another row's radio button") << lan2wan0 << "button 1"
                                                    << "1 0"
                                                    << "" << marksOf(1);
        // Turning the switch keeps the unknown LAN value: 7 is written back and reported, not
        // replaced by a valid one.
        QTest::newRow("switch with lan 7") << "lan_discovered=7\nwan_discovered=0\n"
                                           << "switch"
                                           << "7 1"
                                           << "7 1 as written" << marksOf(-1);
    }

    void settingsChoices()
    {
        QFETCH(QString, ini);
        QFETCH(QString, press);
        QFETCH(QString, written);
        QFETCH(QString, reported);
        QFETCH(QStringList, marks);
        writeConnectSettingText(ini);
        const QByteArray before = Fixture::read(connectSettingPath());
        const quint64 inodeBefore = Fixture::inode(connectSettingPath());

        ConnectSettingDialog dialog;
        dialog.show();
        QStringList reports;
        connect(&dialog, &ConnectSettingDialog::sigConnectionAuthorityChanged, this, [&](int lan, int wan) {
            // Read inside the handler, so it shows whether the file was complete when the signal
            // was sent. A receiver that reads the file on the signal depends on this order.
            const bool asWritten =
                Fixture::iniValue(connectSettingPath(), QStringLiteral("lan_discovered")) == QString::number(lan) &&
                Fixture::iniValue(connectSettingPath(), QStringLiteral("wan_discovered")) == QString::number(wan);
            reports.append(QStringLiteral("%1 %2%3").arg(lan).arg(wan).arg(asWritten ? " as written" : ""));
        });
        const LanRows rows = lanRows(dialog);
        // Turns the value into a row index: "label 0" gives 2 - 0 = 2, the last row, and "button
        // 1" gives 1. The presses on the switch and the remote label do not use it.
        const int row = 2 - press.section(QLatin1Char(' '), 1).toInt();
        if (press == QLatin1String("switch")) {
            QTest::mouseClick(dialog.findChild<Zarn::Widget::YvSwitchButton*>(), Qt::LeftButton);
        } else if (press == QLatin1String("remote label")) {
            for (auto* label : dialog.findChildren<CustomPressedLabel*>()) {
                if (label->text().startsWith(QLatin1String("Discoverable for remote"))) {
                    // The right button is used here, and it has to toggle the switch as well.
                    QTest::mouseClick(label, Qt::RightButton);
                }
            }
        } else if (press.startsWith(QLatin1String("label"))) {
            QTest::mouseClick(rows.labels.at(row), Qt::LeftButton);
        } else {
            QTest::mouseClick(rows.buttons.at(row), Qt::LeftButton);
        }

        QCOMPARE(rowMarks(dialog), marks);
        // Compares the whole list, so a signal sent twice fails as much as a missing one.
        QCOMPARE(reports, reported.isEmpty() ? QStringList() : QStringList{reported});
        if (written.isEmpty()) {
            QCOMPARE(Fixture::read(connectSettingPath()), before);
            QCOMPARE(Fixture::inode(connectSettingPath()), inodeBefore);
            return;
        }
        QCOMPARE(QStringLiteral("%1 %2").arg(Fixture::iniValue(connectSettingPath(), QStringLiteral("lan_discovered")),
                                             Fixture::iniValue(connectSettingPath(), QStringLiteral("wan_discovered"))),
                 written);
    }

    void settingsFileDeleted()
    {
        writeConnectSetting(QStringLiteral("2"), QStringLiteral("0"));
        ConnectSettingDialog dialog;
        dialog.show();
        QSignalSpy reported(&dialog, &ConnectSettingDialog::sigConnectionAuthorityChanged);
        // The file goes away while the dialog is open, after its values were read.
        QVERIFY(QFile::remove(connectSettingPath()));
        // Index 1 is the row of the value 1.
        QTest::mouseClick(lanRows(dialog).labels.at(1), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<Zarn::Widget::YvSwitchButton*>(), Qt::LeftButton);
        // The dialog still follows the press on screen, although there is no file to write to.
        QCOMPARE(rowMarks(dialog), marksOf(1));
        // One signal for two presses.
        QCOMPARE(reported.count(), 1);
        // Neither press may bring the file back.
        QVERIFY(!QFileInfo::exists(connectSettingPath()));
    }

    void settingsSize_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("width");
        QTest::newRow("English") << "en_GB" << 490;
        // The Chinese dialog is narrower; the other locales share one width, and the height is the
        // same for the three.
        QTest::newRow("Chinese") << "zh_CN" << 372;
        QTest::newRow("German") << "de_DE" << 490;
    }

    void settingsSize()
    {
        QFETCH(QString, locale);
        QFETCH(int, width);
        writeConnectSetting(QStringLiteral("1"), QStringLiteral("0"));
        // A default-constructed QLocale is a copy of the current default, kept to be restored.
        const QLocale saved;
        QLocale::setDefault(QLocale(locale));
        ConnectSettingDialog dialog;
        // The locale matters while the dialog is built. Restoring it right after that keeps a
        // failed check below from leaving it changed for later tests.
        QLocale::setDefault(saved);
        dialog.show();
        QCOMPARE(dialog.size(), QSize(width, 351));
        const QString grab = qEnvironmentVariable("PAIRDESK_GRAB_DIR");
        if (!grab.isEmpty()) {
            dialog.grab().save(grab + QStringLiteral("/settings_%1.png").arg(locale));
        }
    }
};

QTEST_MAIN(TestDockAuth)
#include "tst_dock_auth.moc"
