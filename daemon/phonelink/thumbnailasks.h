// ThumbnailAsks: the phone's asks of each file's thumbnail being served at once, a few per file at most.
#pragma once

#include "utils/boundedcounts.h"

#include <QString>

#include <memory>
#include <mutex>

// A phone that asks one file's thumbnail many times at once would hold a server thread with each ask, all waiting
// for the one decode that the first ask started, and every other request of the phone behind them. A few asks of a
// file are served at once; more are turned away while they are.
class ThumbnailAsks
{
public:
    // An ask being served; its end frees its place.
    class Place
    {
    public:
        Place(ThumbnailAsks& asks, QString file) : m_asks(asks), m_file(std::move(file)) {}
        ~Place() { m_asks.release(m_file); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        ThumbnailAsks& m_asks;
        const QString m_file;
    };

    // A place for an ask of file; null when mostPerFile asks of it are being served.
    std::unique_ptr<Place> take(const QString& file, int mostPerFile);

private:
    void release(const QString& file);

    std::mutex m_mutex; // covers m_served
    BoundedCounts<QString> m_served;
};
