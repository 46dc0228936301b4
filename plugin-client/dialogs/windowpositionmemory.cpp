// WindowPositionMemory: the window's moves and closes turned into position writes into an INI file that must
// already exist.
#include "windowpositionmemory.h"

#include "clientsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QMoveEvent>
#include <QSettings>
#include <QWidget>

// Filters a window's events to store where it stands. A move goes to remember(), which holds the
// newest position until the timer fires; a close or an outside call reaches write() directly,
// which stops the timer first so that an older waiting position cannot overwrite the newer one. As
// a child of the window, the object dies with it.
WindowPositionMemory::WindowPositionMemory(const QString& group, QWidget* window)
    : QObject(window), m_window(window), m_group(group)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(ClientSettings::instance().positionWriteIntervalMs());
    connect(&m_delay, &QTimer::timeout, this, [this] { writeNow(m_pending); });
    window->installEventFilter(this);
}

bool WindowPositionMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // Placing the window before it is shown stores nothing.
        if (event->type() == QEvent::Move && !m_window->isHidden()) {
            remember(static_cast<QMoveEvent*>(event)->pos());
        } else if (event->type() == QEvent::Close) {
            writeNow(m_window->pos());
        }
    }
    return QObject::eventFilter(watched, event);
}

QString WindowPositionMemory::configFilePath()
{
    return QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk/plugin-config.conf");
}

void WindowPositionMemory::write(const QString& x, const QString& y)
{
    m_delay.stop();
    const QString path = configFilePath();
    // QSettings would create the missing file when it syncs.
    if (!QFileInfo::exists(path)) {
        return;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(m_group + QStringLiteral("/x"), x);
    settings.setValue(m_group + QStringLiteral("/y"), y);
    settings.sync();
    ++m_writeCount;
}

void WindowPositionMemory::writeNow(const QPoint& position)
{
    write(QString::number(position.x()), QString::number(position.y()));
}

void WindowPositionMemory::remember(const QPoint& position)
{
    m_pending = position;
    // A running timer is not restarted, or a long drag would keep postponing the write: three
    // moves within one interval give one write, with the third position.
    if (!m_delay.isActive()) {
        m_delay.start();
    }
}
