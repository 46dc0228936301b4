// AlbumReadOrder: the album's pictures waiting to be read, the most recently shown first, shared by the icon cache
// on the GUI thread and the workers that read them.
#pragma once

#include <QHash>
#include <QString>

#include <map>
#include <mutex>
#include <optional>

class AlbumReadOrder
{
public:
    struct Read
    {
        QString path;
        quint64 read = 0; // which read of the file this is, as the cache counts them
    };

    // Puts path up for reading as its read number read, in the place of a picture shown at shown (a count that grows
    // with every showing); a path waiting already takes the new number and place.
    void ask(const QString& path, quint64 read, quint64 shown);
    // Moves a waiting path to the place of a picture shown at shown; nothing when it does not wait.
    void raise(const QString& path, quint64 shown);
    // Takes the waiting picture shown last: the rows in view go before those scrolled past, however many of those
    // wait and however slow they are. Nothing when none waits.
    std::optional<Read> takeNext();

private:
    struct Waiting
    {
        quint64 shown = 0;
        quint64 read = 0;
    };

    std::mutex m_mutex;                   // covers m_byShown and m_waiting
    std::map<quint64, QString> m_byShown; // waiting paths by when they were last shown
    QHash<QString, Waiting> m_waiting;    // by path
};
