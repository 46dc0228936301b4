// PhoneOpenWithDialog on fixture folders that GIO sees too: the two lists, the ticked default, "Add other
// programs" and "Confirm". GIO reads its folders and defaults once per process, so each function runs in a process
// of its own, after initTestCase has set the defaults with the gio tool.
#include "applicationsfixture.h"
#include "customopenentry.h"
#include "logcapture.h"
#include "phonemimesappsmanager.h"
#include "phoneopenwithdialog.h"
#include "phoneopenwithdialoglistitem.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>

#include "zarn/widget/yvcommandlinkbutton.h"

namespace {

// GIO's system folder for this process: only a link to the machine's MIME database.
QString systemDataFolder()
{
    return QDir::homePath() + QStringLiteral("/system-data");
}

// Entries here are seen by GIO and by the dialog's index. CustomOpenEntry also writes its files
// here, as customOpenEntry shows.
QString userApplications()
{
    return QDir::homePath() + QStringLiteral("/.local/share/applications");
}

// Expects the type with its slash already turned into a dash: "image-jpeg" gives
// testfm-custom-open-image-jpeg.desktop. addProgram checks that CustomOpenEntry::pathFor arrives
// at the same path.
QString customOpenEntry(const QString& typeWithDashes)
{
    return userApplications() + QStringLiteral("/testfm-custom-open-%1.desktop").arg(typeWithDashes);
}

// A file that cannot be opened gives "<missing>" rather than an empty array, so a comparison can
// tell an absent file from an empty one. Waiting checks rely on this while a launched program has
// not written its output yet.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps the order of the layout, which the callers compare. The layout must hold nothing but rows:
// another kind of item would become a null pointer here, and the helpers below use the pointers
// unchecked.
QList<PhoneOpenWithDialogListItem*> rowsOf(const QLayout* flow)
{
    QList<PhoneOpenWithDialogListItem*> rows;
    for (int i = 0; i < flow->count(); ++i) {
        rows.append(qobject_cast<PhoneOpenWithDialogListItem*>(flow->itemAt(i)->widget()));
    }
    return rows;
}

// The content widget holds: heading, recommended rows, heading, other rows, stretch.
QList<PhoneOpenWithDialogListItem*> recommendedRows(const PhoneOpenWithDialog& dialog)
{
    return rowsOf(dialog.findChild<QWidget*>(QStringLiteral("contentWidget"))->layout()->itemAt(1)->layout());
}

// Index 3 skips the second heading. A widget added to the content layout before that point shifts
// both this index and the one in recommendedRows.
QList<PhoneOpenWithDialogListItem*> otherRows(const PhoneOpenWithDialog& dialog)
{
    return rowsOf(dialog.findChild<QWidget*>(QStringLiteral("contentWidget"))->layout()->itemAt(3)->layout());
}

// The "app" property holds the full path of the row's desktop entry, so the result compares
// directly with the paths in m_entries.
QStringList appsOf(const QList<PhoneOpenWithDialogListItem*>& rows)
{
    QStringList apps;
    for (const auto* row : rows) {
        apps.append(row->property("app").toString());
    }
    return apps;
}

// Looks through both lists, so comparing the result with a one-element list proves two things:
// that row is ticked and no other row is.
QStringList tickedApps(const PhoneOpenWithDialog& dialog)
{
    QStringList ticked;
    for (const auto* row : recommendedRows(dialog) + otherRows(dialog)) {
        if (row->isChecked()) {
            ticked.append(row->property("app").toString());
        }
    }
    return ticked;
}

// Gives null when no row stands for the app. userTickOutlastsLateDefault uses that to ask whether
// a row has been made yet; a test that clicks the result must pass an app that is listed.
PhoneOpenWithDialogListItem* rowOf(const PhoneOpenWithDialog& dialog, const QString& app)
{
    for (auto* row : recommendedRows(dialog) + otherRows(dialog)) {
        if (row->property("app").toString() == app) {
            return row;
        }
    }
    return nullptr;
}

// Matches the whole visible text, so a changed or translated label makes this return null.
QPushButton* button(const PhoneOpenWithDialog& dialog, const QString& text)
{
    for (auto* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

// The dialog lists its rows from the event loop, once the process's index is built.
bool listed(PhoneOpenWithDialog& dialog)
{
    // The spy sees only signals sent after it exists. Call this right after constructing the
    // dialog, before anything runs the event loop, or the signal may already have passed and the
    // wait would run out.
    QSignalSpy filled(&dialog, &PhoneOpenWithDialog::listsFilled);
    // False after ten seconds without the signal, which the callers turn into a failure with
    // QVERIFY.
    return filled.wait(10000);
}

// The file has to exist before its permissions can be set, so the write comes first and a failed
// write skips the second step.
bool makeExecutable(const QString& path, const QString& script)
{
    return ApplicationsFixture::writeFile(path, script) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestOpenWithDialog : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and not with the object, because it is given the user's applications
    // folder, which is checked first.
    std::unique_ptr<ApplicationsFixture> m_fixture;
    // Holds the programs, their output and the entries kept outside the applications folders. The
    // folder is removed together with the test object.
    QTemporaryDir m_tmp;
    // Desktop entries by short name.
    QMap<QString, QString> m_entries;

    QString otherFolder() const { return m_fixture->folder(0); }

    // Writes the entry and remembers its path under the short name. A name used twice keeps the
    // later path, even when the folders differ, which is why the copy of "a" is called "a-copy".
    // Looking up a name never registered gives an empty string, not an error.
    QString entry(const QString& folder, const QString& name, const QStringList& lines)
    {
        const QString path = ApplicationsFixture::writeEntry(folder, name + QStringLiteral(".desktop"), lines);
        m_entries.insert(name, path);
        return path;
    }

    // Chooses path through "Add other programs".
    void addOtherProgram(PhoneOpenWithDialog& dialog, const QString& path)
    {
        dialog.setFileChooser([path](QWidget*, const std::function<void(const QString&)>& chosen) { chosen(path); });
        // The callers read the rows right after this returns, without waiting, so the dialog has
        // to handle the whole choice within the click.
        QTest::mouseClick(dialog.findChild<Zarn::Widget::YvCommandLinkButton*>(), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        // The same word begins the file names that customOpenEntry builds and the name of the
        // custom-open entry written below.
        QCoreApplication::setApplicationName(QStringLiteral("testfm"));
        // Fails before anything is written when XDG_DATA_HOME points somewhere other than the
        // folder the helpers spell out.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation), userApplications());
        QVERIFY(QDir().mkpath(systemDataFolder()));
        // Linking fails when the name is already taken, so every process needs a home folder
        // without a system-data/mime left from an earlier run.
        QVERIFY(QFile::link(QStringLiteral("/usr/share/mime"), systemDataFolder() + QStringLiteral("/mime")));
        m_fixture = std::make_unique<ApplicationsFixture>(2, userApplications());
        m_fixture->useSettings(3600 * 1000);

        // GIO keeps only entries whose command exists; these are oldest first, so the index lists them in order.
        entry(userApplications(), "a", ApplicationsFixture::application("Alpha", "cat %f", "image/jpeg;"));
        entry(userApplications(), "b", ApplicationsFixture::application("Beta", "cat -n %f", "image/jpeg;"));
        entry(userApplications(), "c", ApplicationsFixture::application("Gamma", "cat -s %f", "image/jpeg;"));
        entry(userApplications(), "png", ApplicationsFixture::application("Pictures", "cat -b %f", "image/png;"));
        // Its path also ends with "png.desktop", the default of image/png.
        entry(userApplications(), "testfm-custom-open-image-png",
              {"Exec=\"/bin/cat\" %F", "Icon=application-x-desktop", "MimeType=*/*", "Name=cat", "Type=Application",
               "X-QELU-File-Manager-Custom-Open=image/png"});

        // Same name, command and type as "a" but in another folder. listsForJpeg expects it among
        // the other programs although "a" is recommended.
        entry(otherFolder(), "a-copy", ApplicationsFixture::application("Alpha", "cat %f", "image/jpeg;"));
        entry(otherFolder(), "editor", ApplicationsFixture::application("Editor", "cat -e %f", "text/plain;"));
        // The twins agree in name, command and type and differ just in file name; listsForJpeg
        // expects a single row for them, that of twin1.
        entry(otherFolder(), "twin1", ApplicationsFixture::application("Twin", "cat -v %f", "text/plain;"));
        entry(otherFolder(), "twin2", ApplicationsFixture::application("Twin", "cat -v %f", "text/plain;"));
        entry(otherFolder(), "nodisplay",
              ApplicationsFixture::application("Quiet", "cat -A %f", "text/plain;") << "NoDisplay=true");
        entry(otherFolder(), "hidden",
              ApplicationsFixture::application("Gone", "cat -T %f", "text/plain;") << "Hidden=true");
        // Has no MimeType key, the case in which an entry is left out of the lists.
        entry(otherFolder(), "nomime", {"Type=Application", "Name=Typeless", "Exec=cat -E %f"});
        QVERIFY(ApplicationsFixture::writeFile(m_fixture->mimeInfoCachePath(),
                                               "[MIME Cache]\ntext/plain=editor.desktop;twin1.desktop;\n"));

        // The gio tool runs as a child process and stores the defaults before this process asks
        // GIO for them. The entries must be on disk by now, since the tool looks the ids up. The
        // default is "b" and not the first entry, so a dialog that merely ticked its first row
        // would fail.
        QCOMPARE(QProcess::execute("gio", {"mime", "image/jpeg", "b.desktop"}), 0);
        QCOMPARE(QProcess::execute("gio", {"mime", "image/png", "png.desktop"}), 0);
    }

    void listsForJpeg()
    {
        // No test creates this file; the path is that of a file on the phone, so its type has to
        // come from the name.
        PhoneOpenWithDialog dialog(QStringLiteral("/DCIM/photo.jpg"));
        QVERIFY(listed(dialog));
        QCOMPARE(appsOf(recommendedRows(dialog)), (QStringList{m_entries["a"], m_entries["b"], m_entries["c"]}));
        // Sorted by path; the copy of a recommended entry is listed, one twin, no hidden, typeless or foreign
        // custom-open entry.
        QCOMPARE(appsOf(otherRows(dialog)),
                 (QStringList{m_entries["png"], m_entries["a-copy"], m_entries["editor"], m_entries["twin1"]}));
        QCOMPARE(tickedApps(dialog), QStringList{m_entries["b"]});
        QCOMPARE(recommendedRows(dialog).at(1)->text(), QStringLiteral("Beta"));
        // Checked before the dialog is shown: the row has its size as soon as the lists are
        // filled.
        QCOMPARE(recommendedRows(dialog).at(1)->size(), QSize(220, 50));
    }

    // The index is built once, on the worker's thread; a dialog made before it is installed lists its rows then.
    void listsOnceTheIndexArrives()
    {
        PhoneMimesAppsManager* manager = PhoneMimesAppsManager::instance();
        std::atomic<int> guiThreadBuilds{0};
        // The direct connection runs the lambda in the thread that sends the signal. A queued one
        // would run it in the thread of this object, the GUI thread, and count every build as a
        // GUI build. The counter is atomic because the worker may write it.
        connect(
            manager, &PhoneMimesAppsManager::indexBuildStarted, this,
            [&guiThreadBuilds] { guiThreadBuilds += QThread::currentThread() == qApp->thread(); },
            Qt::DirectConnection);
        // Holds only while nothing in the process has built the index, so this function cannot
        // share a process with one that ran a dialog before it.
        QVERIFY(!manager->isReady());
        PhoneOpenWithDialog dialog(QStringLiteral("/DCIM/photo.jpg"));
        // The constructor must return with empty lists; rows made at once would mean that it
        // waited for the index.
        QVERIFY(recommendedRows(dialog).isEmpty() && otherRows(dialog).isEmpty());
        QVERIFY(listed(dialog));
        QCOMPARE(appsOf(recommendedRows(dialog)), (QStringList{m_entries["a"], m_entries["b"], m_entries["c"]}));
        QCOMPARE(tickedApps(dialog), QStringList{m_entries["b"]});

        // Made when the index already exists. It too must announce its lists from the event loop,
        // or listed() would miss the signal.
        PhoneOpenWithDialog second(QStringLiteral("a.png"));
        QVERIFY(listed(second));
        QCOMPARE(appsOf(recommendedRows(second)), QStringList{m_entries["png"]});
        QCOMPARE(guiThreadBuilds.load(), 0);
    }

    // Entries without an icon the theme has (these name none, and the test's theme has none) show the generic
    // icon of programs, or a plain document: never an empty square.
    void everyRowHasAnIcon()
    {
        PhoneOpenWithDialog dialog(QStringLiteral("/DCIM/photo.jpg"));
        QVERIFY(listed(dialog));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const auto rows = recommendedRows(dialog) + otherRows(dialog);
        QVERIFY(!rows.isEmpty());
        for (PhoneOpenWithDialogListItem* row : rows) {
            bool iconShown = false;
            for (QLabel* label : row->findChildren<QLabel*>()) {
                const QPixmap picture = label->pixmap(Qt::ReturnByValue);
                iconShown = iconShown || (!picture.isNull() && picture.toImage() != QImage());
            }
            QVERIFY2(iconShown, qPrintable(row->text()));
        }
    }

    // Of many rows only those near the view are shown, wherever the user scrolls to; the closed dialog lets every
    // row go, then itself.
    void rowsShowWhereTheUserLooks()
    {
        constexpr int kMany = 300;
        for (int i = 0; i < kMany; ++i) {
            // Names are padded to three digits, as in many007, so sorting by path follows the
            // numbers. Name and command differ from entry to entry, so that these are not folded
            // into one row as the twins are.
            entry(otherFolder(), QStringLiteral("many%1").arg(i, 3, 10, QLatin1Char('0')),
                  ApplicationsFixture::application(QStringLiteral("Many %1").arg(i),
                                                   QStringLiteral("cat -%1 %f").arg(i), QStringLiteral("text/plain;")));
        }
        // On the heap because WA_DeleteOnClose makes the dialog delete itself. The QPointer turns
        // null at that moment, which the end of the test waits for.
        const QPointer<PhoneOpenWithDialog> dialog = new PhoneOpenWithDialog(QStringLiteral("/DCIM/photo.jpg"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QVERIFY(listed(*dialog));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const auto rows = recommendedRows(*dialog) + otherRows(*dialog);
        QVERIFY(rows.size() > kMany);
        // Counts rows not hidden, including ones just outside the view. The limit of kMany / 3,
        // here 100 of more than 300 rows, leaves room for such a margin without allowing all rows
        // to be shown.
        const auto shownRows = [&rows] {
            return std::count_if(rows.cbegin(), rows.cend(), [](const QWidget* row) { return row->isVisible(); });
        };
        // Rows are shown from the event loop and not within show(), so this waits. The checks
        // after it rely on that first showing having happened.
        QTRY_VERIFY(rows.constFirst()->isVisible());
        QVERIFY(!rows.constLast()->isVisible());
        QVERIFY(shownRows() < kMany / 3);

        QScrollBar* bar = dialog->findChild<QScrollArea*>()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(rows.constLast()->isVisible());
        // isVisible() is also true for a row scrolled out of sight; a region that is not empty
        // proves that part of the row is really in the view.
        QVERIFY(!rows.constLast()->visibleRegion().isEmpty());
        QVERIFY(!rows.constFirst()->isVisible());
        QVERIFY(shownRows() < kMany / 3);

        // Watches one row to prove that the rows are destroyed with the dialog and do not outlive
        // it.
        const QPointer<PhoneOpenWithDialogListItem> lastRow = rows.constLast();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        // Closing hides the dialog at once, but the deletion is left to the event loop, hence the
        // wait.
        QTRY_VERIFY(!dialog);
        QVERIFY(!lastRow);
    }

    void listsForPng()
    {
        PhoneOpenWithDialog dialog(QStringLiteral("a.png"));
        QVERIFY(listed(dialog));
        QCOMPARE(appsOf(recommendedRows(dialog)), QStringList{m_entries["png"]});
        // The same entry is absent in listsForJpeg: its custom-open key names image/png, so it is
        // offered for that type.
        QVERIFY(appsOf(otherRows(dialog)).contains(m_entries["testfm-custom-open-image-png"]));
        // Both paths end with the default's id: the later row wins.
        QCOMPARE(tickedApps(dialog), QStringList{m_entries["testfm-custom-open-image-png"]});
    }

    void addProgram()
    {
        const QString program = m_tmp.filePath(QStringLiteral("my tools/edit 100%"));
        const QString argumentsFile = m_tmp.filePath(QStringLiteral("arguments"));
        // The script writes the number of its arguments and then each argument on its own line, so
        // one file passed as one argument gives "1", a line break and the path. arg() replaces %1
        // and leaves the %s of printf alone, as it is not a numbered marker.
        QVERIFY(makeExecutable(program,
                               QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1'\n").arg(argumentsFile)));
        const QString target = customOpenEntry(QStringLiteral("image-jpeg"));
        QCOMPARE(CustomOpenEntry::pathFor(QStringLiteral("image/jpeg")), target);

        PhoneOpenWithDialog dialog(QStringLiteral("photo.jpg"));

        QVERIFY(listed(dialog));
        const int otherCount = otherRows(dialog).size();
        // The same program is chosen twice to show that the second choice replaces the first: the
        // checks below allow one file and one additional row.
        for (int choice = 0; choice < 2; ++choice) {
            addOtherProgram(dialog, program);
        }
        // The trailing wildcard would also find numbered copies or leftovers beside the target.
        QCOMPARE(QDir(userApplications()).entryList({"testfm-custom-open-image-jpeg*"}),
                 QStringList{QFileInfo(target).fileName()});
        QCOMPARE(otherRows(dialog).size(), otherCount + 1);
        QCOMPARE(appsOf(otherRows(dialog)).count(target), 1);
        QCOMPARE(tickedApps(dialog), QStringList{target});
        // The row shows the program's file name without its folder, the percent sign unchanged.
        QCOMPARE(otherRows(dialog).last()->text(), QStringLiteral("edit 100%"));

        const QStringList lines = QString::fromUtf8(contentOf(target)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The group header and six keys. Empty lines are dropped by the split and do not count.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), QStringLiteral("[Desktop Entry]"));
        QStringList keys;
        for (const QString& line : lines.mid(1)) {
            // Takes the text before the first equals sign, so a value that contains one does not
            // disturb the key. The keys are then compared in order, which is alphabetical.
            keys.append(line.section(QLatin1Char('='), 0, 0));
        }
        QCOMPARE(keys, (QStringList{"Exec", "Icon", "MimeType", "Name", "Type", "X-QELU-File-Manager-Custom-Open"}));
        QVERIFY(lines.contains(QStringLiteral("X-QELU-File-Manager-Custom-Open=image/jpeg")));
        QVERIFY(lines.contains(QStringLiteral("Name=edit 100%")));

        // The entry opens the file with the program, as its one argument.
        const QString input = m_tmp.filePath(QStringLiteral("in.jpg"));
        QCOMPARE(QProcess::execute(QStringLiteral("gio"), {QStringLiteral("launch"), target, input}), 0);
        // gio may return before the launched program has written its output, so this polls; until
        // then contentOf gives "<missing>".
        QTRY_COMPARE(contentOf(argumentsFile), QByteArray("1\n") + input.toUtf8() + '\n');
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("spaces") << QStringLiteral("my tools/edit");
        // The double quote, backquote, dollar sign and backslash are the characters that the
        // desktop entry format wants escaped inside a quoted argument.
        QTest::newRow("shell characters") << QStringLiteral("a\"b`c$d\\e 'f'");
        // The folder is "x=1" and the program "100% %F". A percent sign begins a field code in
        // Exec, so each one has to be written doubled, or %F would be replaced by the file.
        QTest::newRow("percent and equals") << QStringLiteral("x=1/100% %F");
    }

    // Whatever the path, the entry runs that program with the file as its one argument.
    void execQuoting()
    {
        QFETCH(QString, program);
        const QString path = m_tmp.filePath(program);
        // One output file per data row. The expected content is the same for every row, so with a
        // shared file the wait at the end could be satisfied by the output of the previous row.
        const QString argumentsFile = m_tmp.filePath(QStringLiteral("arguments-") + QTest::currentDataTag());
        QVERIFY(makeExecutable(path,
                               QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1'\n").arg(argumentsFile)));
        const QString target = m_tmp.filePath(QStringLiteral("entry.desktop"));
        QVERIFY(CustomOpenEntry::writeForProgram(target, path, QStringLiteral("image/jpeg")));
        // A backslash in a string value of a desktop entry is written twice, so the expected line
        // for the name d\e contains d\\e.
        const QString name = QFileInfo(path).fileName().replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        // The line breaks on both sides make this match the whole line and not a part of a longer
        // name.
        QVERIFY(contentOf(target).contains(("\nName=" + name + "\n").toUtf8()));
        const QString input = m_tmp.filePath(QStringLiteral("in put.jpg"));
        QCOMPARE(QProcess::execute(QStringLiteral("gio"), {QStringLiteral("launch"), target, input}), 0);
        QTRY_COMPARE(contentOf(argumentsFile), QByteArray("1\n") + input.toUtf8() + '\n');
    }

    void addDesktopEntry()
    {
        const QString target = customOpenEntry(QStringLiteral("image-jpeg"));
        const QString elsewhere = ApplicationsFixture::writeEntry(
            m_tmp.filePath(QStringLiteral("elsewhere")), QStringLiteral("viewer.desktop"),
            ApplicationsFixture::application("Viewer", "cat -u %f", "image/jpeg;"));
        const QString typeless = ApplicationsFixture::writeEntry(m_tmp.filePath(QStringLiteral("elsewhere")),
                                                                 QStringLiteral("typeless.desktop"),
                                                                 {"Type=Application", "Name=T", "Exec=cat"});
        const QString program = m_tmp.filePath(QStringLiteral("tool"));
        QVERIFY(makeExecutable(program, QStringLiteral("#!/bin/sh\n")));
        const QString plainFile = m_tmp.filePath(QStringLiteral("notes.txt"));
        QVERIFY(ApplicationsFixture::writeFile(plainFile, QStringLiteral("text")));
        // The file name contains a line break. Written as it is into an entry, the part after the
        // break would become a key line of its own.
        const QString lineBreakProgram = m_tmp.filePath(QStringLiteral("tool\nExec=evil"));
        QVERIFY(makeExecutable(lineBreakProgram, QStringLiteral("#!/bin/sh\n")));

        PhoneOpenWithDialog dialog(QStringLiteral("photo.jpg"));

        QVERIFY(listed(dialog));
        // Taken after the lists are filled, as the state that each refused choice has to leave
        // untouched.
        const QStringList before = appsOf(otherRows(dialog));

        // Nothing written for an entry already listed, one without a type, a file that is neither, a path with
        // a line break, or a cancelled choice.
        for (const QString& chosen : {m_entries["a"], m_entries["editor"], typeless, plainFile, lineBreakProgram,
                                      m_tmp.filePath(QStringLiteral("x\n.desktop")), QString()}) {
            addOtherProgram(dialog, chosen);
            // exists() follows a link and is false when the link leads nowhere, so the second test
            // is needed to rule out a dangling link.
            QVERIFY2(!QFileInfo::exists(target) && !QFileInfo(target).isSymLink(), qPrintable(chosen));
            QCOMPARE(appsOf(otherRows(dialog)), before);
            QCOMPARE(tickedApps(dialog), QStringList{m_entries["b"]});
        }

        // A desktop entry for a type that has a custom-open file replaces it with a link.
        addOtherProgram(dialog, program);
        // A chosen program gives a regular file. The link checked next therefore replaces a file
        // that is really there.
        QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
        addOtherProgram(dialog, elsewhere);
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(QFileInfo(target).symLinkTarget(), elsewhere);
        QCOMPARE(contentOf(elsewhere), contentOf(target));
        // Still one row for the target: replacing the file must not add a second row.
        QCOMPARE(appsOf(otherRows(dialog)), before + QStringList{target});
        // For a linked entry the row shows the file name of the chosen entry, neither its Name,
        // "Viewer", nor the file name of the link.
        QCOMPARE(otherRows(dialog).last()->text(), QStringLiteral("viewer.desktop"));
        QCOMPARE(tickedApps(dialog), QStringList{target});

        // A program chosen afterwards replaces the link, not the entry it points to.
        const QByteArray linkedEntry = contentOf(elsewhere);
        addOtherProgram(dialog, program);
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(contentOf(elsewhere), linkedEntry);
        QCOMPARE(appsOf(otherRows(dialog)), before + QStringList{target});
    }

    void customOpenEntryListedForItsTypeOnly()
    {
        const QString program = m_tmp.filePath(QStringLiteral("tool"));
        QVERIFY(makeExecutable(program, QStringLiteral("#!/bin/sh\n")));
        {
            // The inner scope destroys this dialog before the next one is made, so the row found
            // later cannot come from its state.
            PhoneOpenWithDialog dialog(QStringLiteral("photo.jpg"));
            QVERIFY(listed(dialog));
            addOtherProgram(dialog, program);
        }
        const QString target = customOpenEntry(QStringLiteral("image-jpeg"));
        // Another name and another ending, but the same type image/jpeg, which is what the
        // custom-open entry is bound to.
        PhoneOpenWithDialog jpegDialog(QStringLiteral("other.jpeg"));
        QVERIFY(listed(jpegDialog));
        QCOMPARE(appsOf(otherRows(jpegDialog)).count(target), 1);
        PhoneOpenWithDialog pngDialog(QStringLiteral("a.png"));
        QVERIFY(listed(pngDialog));
        QVERIFY(!appsOf(otherRows(pngDialog)).contains(target));
    }

    void confirm_data()
    {
        QTest::addColumn<bool>("setAsDefault");
        // The unticked row comes first. The ticked one leaves c.desktop as the default of
        // image/jpeg, and the expected b.desktop would no longer hold after it in the same
        // process.
        QTest::newRow("default unticked") << false;
        QTest::newRow("default ticked") << true;
    }

    void confirm()
    {
        QFETCH(bool, setAsDefault);
        PhoneOpenWithDialog dialog(QStringLiteral("/DCIM/photo.jpg"));
        QVERIFY(listed(dialog));
        QSignalSpy started(&dialog, &PhoneOpenWithDialog::sig_startOpen);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Set explicitly in both cases, because the box starts out ticked, as confirmUnmatchedName
        // checks.
        dialog.findChild<QCheckBox*>()->setChecked(setAsDefault);
        // Picks an entry that is not the default, so the default read at the end shows whether
        // "Confirm" changed it.
        QTest::mouseClick(rowOf(dialog, m_entries["c"]), Qt::LeftButton);
        QCOMPARE(tickedApps(dialog), QStringList{m_entries["c"]});

        QTest::mouseClick(button(dialog, QStringLiteral("Confirm")), Qt::LeftButton);
        QCOMPARE(started.count(), 1);
        // The signal carries the path exactly as the dialog received it, then the full path of the
        // chosen entry.
        QCOMPARE(started.first(), (QVariantList{QStringLiteral("/DCIM/photo.jpg"), m_entries["c"]}));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(ApplicationsFixture::gioDefault(QStringLiteral("image/jpeg")),
                 setAsDefault ? QStringLiteral("c.desktop") : QStringLiteral("b.desktop"));
    }

    // The rows are made a few at a time: a row the user ticks before the default's row is made keeps the tick, and
    // "Confirm" opens the file with it.
    void userTickOutlastsLateDefault()
    {
        constexpr int kEntries = 8000;
        for (int i = 0; i < kEntries; ++i) {
            const QString name = QStringLiteral("bulk-%1").arg(i, 5, 10, QLatin1Char('0'));
            // writeFile takes the raw text, so the group header is added here. The 8000 entries
            // share 400 types, 20 entries each, and none has a type the dialog below asks for;
            // they serve to stretch the filling over many turns of the event loop.
            QVERIFY(ApplicationsFixture::writeFile(
                userApplications() + QLatin1Char('/') + name + QStringLiteral(".desktop"),
                QStringLiteral("[Desktop Entry]\n") +
                    ApplicationsFixture::application(name, QStringLiteral("cat %f"),
                                                     QStringLiteral("application/x-bulk-%1;").arg(i % 400))
                        .join(QLatin1Char('\n'))));
        }
        // Sorted after every other entry, so its row is the last one made.
        const QString late = entry(userApplications(), "zz-late",
                                   ApplicationsFixture::application("Late", "cat -u %f", "application/x-late;"));
        // Makes the entry whose row comes last the default of text/plain, so the default's tick
        // arrives as late as possible.
        QCOMPARE(QProcess::execute("gio", {"mime", "text/plain", "zz-late.desktop"}), 0);

        PhoneOpenWithDialog dialog(QStringLiteral("notes.txt"));
        QSignalSpy filled(&dialog, &PhoneOpenWithDialog::listsFilled);
        QSignalSpy started(&dialog, &PhoneOpenWithDialog::sig_startOpen);
        QString chosen;
        // Starts as true so that the test fails if the timer never finds a row to tick.
        bool lateRowMadeBeforeTheTick = true;
        QTimer user;
        // With an interval of 0 the timer fires on each turn of the event loop, between two
        // portions of rows. It stops at the first recommended row and ticks it, as an early user
        // would.
        connect(&user, &QTimer::timeout, this, [&] {
            const QList<PhoneOpenWithDialogListItem*> rows = recommendedRows(dialog);
            if (rows.isEmpty()) {
                return;
            }
            user.stop();
            lateRowMadeBeforeTheTick = rowOf(dialog, late) != nullptr;
            chosen = rows.constFirst()->property("app").toString();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            // Sent directly, so the row handles the press before the lambda returns and before
            // more rows are made.
            QApplication::sendEvent(rows.constFirst(), &press);
        });
        user.start(0);
        QVERIFY(filled.wait(120000));

        QVERIFY(!lateRowMadeBeforeTheTick);
        QVERIFY(rowOf(dialog, late));
        // Ten more than the bulk entries: the nine rows that confirmWithoutTick expects for the
        // same name, and zz-late.
        QCOMPARE(recommendedRows(dialog).size() + otherRows(dialog).size(), kEntries + 10);
        QCOMPARE(tickedApps(dialog), QStringList{chosen});
        button(dialog, QStringLiteral("Confirm"))->click();
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first(), (QVariantList{QStringLiteral("notes.txt"), chosen}));
    }

    // A name that no pattern matches is opened as "application/octet-stream", never as a folder.
    void confirmUnmatchedName()
    {
        const QString name = QStringLiteral("phone-note");
        // An empty icon name confirms the premise that no pattern matches this name.
        QCOMPARE(PhoneMimesAppsManager::getIconName(name), QString());
        // Read before the dialog exists, to compare with the value after "Confirm".
        const QString folderDefault = ApplicationsFixture::gioDefault(QStringLiteral("inode/directory"));

        // Must exist before the dialog, whose message about the type is sent while it is set up or
        // filled.
        LogCapture log;
        PhoneOpenWithDialog dialog(name);
        QVERIFY(listed(dialog));
        QVERIFY(log.contains(QStringLiteral("m_mimeTypem_mimeType \"application/octet-stream\"")));
        QSignalSpy started(&dialog, &PhoneOpenWithDialog::sig_startOpen);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The box is ticked without any action of the user, so "Confirm" below also sets the
        // default.
        QVERIFY(dialog.findChild<QCheckBox*>()->isChecked());
        QTest::mouseClick(rowOf(dialog, m_entries["png"]), Qt::LeftButton);
        QTest::mouseClick(button(dialog, QStringLiteral("Confirm")), Qt::LeftButton);

        QCOMPARE(started.count(), 1);
        QCOMPARE(ApplicationsFixture::gioDefault(QStringLiteral("application/octet-stream")),
                 QStringLiteral("png.desktop"));
        QCOMPARE(ApplicationsFixture::gioDefault(QStringLiteral("inode/directory")), folderDefault);
    }

    void confirmWithoutTick_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("rowCount");
        // text/plain has no default.
        QTest::newRow("no default") << QStringLiteral("notes.txt") << 9;
        // Even without a path the dialog has to announce its lists, here empty ones; otherwise
        // listed() would time out.
        QTest::newRow("empty path") << QString() << 0;
    }

    void confirmWithoutTick()
    {
        QFETCH(QString, path);
        QFETCH(int, rowCount);
        PhoneOpenWithDialog dialog(path);
        QVERIFY(listed(dialog));
        QCOMPARE(recommendedRows(dialog).size() + otherRows(dialog).size(), rowCount);
        QCOMPARE(tickedApps(dialog), QStringList());
        QSignalSpy started(&dialog, &PhoneOpenWithDialog::sig_startOpen);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Begins after the dialog is shown, so the message found below was caused by the click.
        LogCapture log;
        QTest::mouseClick(button(dialog, QStringLiteral("Confirm")), Qt::LeftButton);
        QVERIFY(log.contains(QStringLiteral("PhoneOpenWithDialog::openFileByApp m_checkedItem is not")));
        // Without a ticked row "Confirm" neither closes the dialog nor sends the signal, and the
        // user can still choose.
        QVERIFY(dialog.isVisible());
        QCOMPARE(started.count(), 0);
    }
};

int main(int argc, char* argv[])
{
    // Before the first GLib call, which fixes the folders for the process.
    qputenv("XDG_DATA_DIRS", systemDataFolder().toLocal8Bit());
    // Comes after the environment is set because Qt itself may use GLib, for its event loop for
    // instance.
    QApplication application(argc, argv);
    TestOpenWithDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_openwith_dialog.moc"
