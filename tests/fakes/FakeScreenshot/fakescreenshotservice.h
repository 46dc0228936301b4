// FakeScreenshotService: the bus side of FakeScreenshot, living on its thread.
#pragma once

#include "busfakeobject.h"

class FakeScreenshot;

class FakeScreenshotService : public BusFakeObject
{
    Q_OBJECT

public:
    explicit FakeScreenshotService(FakeScreenshot& state);

    // The service's Done(path) signal.
    static QDBusMessage done(const QString& path);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    // Saves a small PNG in folder, records it and emits Done with its path.
    void takePicture(const QString& folder, const QDBusConnection& connection);

    FakeScreenshot& m_state;
    int m_taken = 0;
};
