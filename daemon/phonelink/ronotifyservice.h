// RoNotifyService: notifier of changes in the receive folder. Skeleton until the notifier lands; never started.
#pragma once

#include <QString>
#include <QThread>

class RoNotifyService : public QThread
{
    Q_OBJECT
public:
    RoNotifyService(const QString& rootPath, QObject* parent);

    QString rootPath() const { return m_rootPath; }

private:
    const QString m_rootPath;
};
