// OpenFileMethod: opens files with a chosen application through the desktop's start manager.
#pragma once

#include <QObject>
#include <QStringList>

class OpenFileMethod : public QObject
{
    Q_OBJECT

public:
    static OpenFileMethod* instance();

    // Sends "LaunchApp" with the desktop entry, the X server's time and the files on the session bus, without
    // waiting for the answer; true once sent.
    bool launchAppByDBus(const QString& desktopFile, const QStringList& files);

private:
    OpenFileMethod() = default;
};
