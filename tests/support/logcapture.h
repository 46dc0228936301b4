// LogCapture: collects the process's Qt log messages while it lives.
#pragma once

#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    bool contains(const QString& text) const;
    // A message containing text makes the test fail with qFatal.
    void failOn(const QString& text);

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // Under the lock of the active capture (logcapture.cpp).
    QStringList m_lines;
    QStringList m_forbidden;
    QtMessageHandler m_previous = nullptr;
};
