// Utils: the connected phone's name and account id.
#include "utils.h"

#include "phonename.h"

#include <QDebug>

void Utils::setMobileName(const QString& name)
{
    QMutexLocker lock(&m_stateMutex);
    // Both copies change under one lock, and the new name replaces any folder name filtered from
    // the previous one.
    m_name = name;
    m_mobileName = name;
}

QString Utils::getRealMobileName() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_name;
}

QString Utils::getFilterMobileName()
{
    QMutexLocker lock(&m_stateMutex);
    // The filtered name is stored back, so a later call filters that result again, while m_name
    // stays as reported.
    m_mobileName = filterPhoneName(m_mobileName);
    return m_mobileName;
}

void Utils::setMobileTesselId(const QString& id)
{
    QString stored;
    {
        // The block ends the lock before logging, which needs only the copy.
        QMutexLocker lock(&m_stateMutex);
        m_mobileTesselId = id;
        stored = m_mobileTesselId;
    }
    qInfo() << "Utils::setMobileTesselId" << id << stored;
}

QString Utils::getRealMobileTesselId() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_mobileTesselId;
}
