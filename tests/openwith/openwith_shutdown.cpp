// Makes the index singleton, changes a watched folder and asks for a rebuild, runs 100 ms and quits: the worker's
// thread must end cleanly although the singleton outlives the application object.
#include "applicationsfixture.h"
#include "phonemimesappsmanager.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    const ApplicationsFixture fixture(1);
    QCoreApplication application(argc, argv);
    fixture.useSettings();
    PhoneMimesAppsManager* manager = PhoneMimesAppsManager::instance();
    // A rebuild pending on the worker's timer, and one asked for now.
    ApplicationsFixture::writeEntry(fixture.folder(0), QStringLiteral("new.desktop"), {QStringLiteral("Name=New")});
    QTimer::singleShot(90, manager, &PhoneMimesAppsManager::requestUpdateCache);
    QTimer::singleShot(100, &application, &QCoreApplication::quit);
    return application.exec();
}
