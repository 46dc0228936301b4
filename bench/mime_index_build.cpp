// Times the build of the MIME-type application index over this machine's applications folders and a folder of
// generated desktop entries; prints each build's wall-clock and CPU time and the medians. On a busy machine the CPU
// time is the steadier figure.
//   tests/support/isolate.sh build/bench/mime_index_build [entries] [builds]
#include "clientsettings.h"
#include "phonemimesappsmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Each language adds one translated name and one comment, so the twenty here put 40 extra lines in
// each generated entry.
const char* const kLanguages[] = {"ar", "cs", "da", "de", "el",    "es", "fi", "fr", "hu", "it",
                                  "ja", "ko", "nl", "pl", "pt_BR", "ru", "sv", "tr", "uk", "zh_CN"};

// Five families of 12 give 60 made-up types, from text/x-bench-0 to application/x-bench-11.
QStringList typePool()
{
    QStringList types;
    for (const char* family : {"text", "image", "audio", "video", "application"}) {
        for (int i = 0; i < 12; ++i) {
            types.append(QStringLiteral("%1/x-bench-%2").arg(QLatin1String(family)).arg(i));
        }
    }
    return types;
}

// A desktop entry as distributions ship them: translated names and comments, categories, several MIME types.
void writeEntry(const QString& folder, int number, const QStringList& types)
{
    // The number is padded to four digits: entry 7 becomes bench-app-0007.desktop. From 10000 on
    // the name just grows longer, so names stay distinct.
    QFile file(QStringLiteral("%1/bench-app-%2.desktop").arg(folder).arg(number, 4, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "[Desktop Entry]\nType=Application\nName=Bench App " << number << '\n';
    out << "GenericName=Bench Tool\nComment=Opens generated files\n";
    for (const char* language : kLanguages) {
        out << "Name[" << language << "]=Bench App " << number << ' ' << language << '\n';
        out << "Comment[" << language << "]=Öffnet erzeugte Dateien " << language << '\n';
    }
    out << "Exec=bench-app-" << number << " %U\nIcon=bench-app\nTerminal=false\n";
    out << "Categories=Utility;Development;\nMimeType=";
    // An entry declares one to six types. Steps of 13 through the 60 types never repeat within one
    // entry: entry 8 takes indexes 56, 9 and 22.
    for (int i = 0; i < 1 + number % 6; ++i) {
        out << types.at((number * 7 + i * 13) % types.size()) << ';';
    }
    // The second group repeats the keys Name and Exec, so a reader has to keep the groups apart.
    out << "\n\n[Desktop Action new-window]\nName=New Window\nExec=bench-app-" << number << " --new\n";
}

// Counts the calling thread only: work done on other threads shows in the wall-clock figure alone.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Sorts its own copy, so the caller's order stays. An even count yields the upper middle value,
// the third smallest of four; an empty vector makes at() throw.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void useFolders(const QString& generated)
{
    QStringList folders = ClientSettings::instance().applicationsFolders();
    folders.append(generated);
    // The settings file lies beside the generated folder, inside the temporary root, and is
    // removed with it.
    const QString path = QDir(generated).filePath(QStringLiteral("../bench-client.conf"));
    {
        // The inner block destroys the QSettings object, which writes the file out before load()
        // reads it.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("openwith/applicationsFolders"), folders);
    }
    ClientSettings::load(path);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // Text that is no number becomes 0: as the entry count that is accepted and generates nothing,
    // as the build count it ends in the usage message.
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int builds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    if (entries < 0 || builds < 1) {
        std::fprintf(stderr, "usage: mime_index_build [entries] [builds]\n");
        return 2;
    }
    QTemporaryDir root;
    const QString generated = root.filePath(QStringLiteral("applications"));
    QDir().mkpath(generated);
    const QStringList types = typePool();
    for (int i = 0; i < entries; ++i) {
        writeEntry(generated, i, types);
    }
    useFolders(generated);
    // The messages of the build would dominate the time on a terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Creating the manager here keeps that cost out of the first timed build.
    PhoneMimesAppsManager::instance();

    std::vector<double> wallTimes;
    std::vector<double> cpuTimes;
    for (int i = 0; i < builds; ++i) {
        QElapsedTimer clock;
        clock.start();
        // The CPU reading begins after the wall clock starts and ends before it is read, so the
        // wall time encloses it.
        const double cpuStart = threadCpuMs();
        PhoneMimesAppsManager::initMimeTypeApps();
        cpuTimes.push_back(threadCpuMs() - cpuStart);
        wallTimes.push_back(clock.nsecsElapsed() / 1e6);
        std::printf("build %d: %.1f ms wall, %.1f ms CPU\n", i + 1, wallTimes.back(), cpuTimes.back());
    }
    std::printf("entries: %d, types: %d, median build: %.1f ms wall, %.1f ms CPU\n",
                PhoneMimesAppsManager::DesktopFiles.size(), PhoneMimesAppsManager::MimeApps.size(), median(wallTimes),
                median(cpuTimes));
    return 0;
}
