// FakePhone::Connection: one TLS connection of the fake phone, one request on it.
#pragma once

#include "fakephone.h"

#include <QCryptographicHash>
#include <QFile>

#include <atomic>

struct FakePhone::Worker
{
    std::thread thread;
    std::atomic_bool done{false};
};

class FakePhone::Connection
{
public:
    Connection(FakePhone& phone, int fd);
    ~Connection();

    void serve();

private:
    // Collects a request body: its size, digest, the first bytes and the optional file.
    struct BodySink
    {
        explicit BodySink(const QString& saveTo);
        bool add(const char* data, qint64 length);

        QCryptographicHash hash{QCryptographicHash::Sha256};
        qint64 size = 0;
        QByteArray kept;
        QFile file;
    };

    bool readHead(FakeRequest& request);
    bool readBody(const FakeRequest& request, BodySink& sink);
    bool readChunked(BodySink& sink);
    bool readExactly(qint64 length, BodySink& sink);
    bool readLine(QByteArray& line);
    // Reads more bytes into m_buffer; false at the end of the connection or when the phone stops.
    bool fill();
    bool writeAll(const char* data, qint64 length);
    void answer(const FakeReply& reply);
    void stream(const FakeReply& reply);
    void holdSilence();

    FakePhone& m_phone;
    const int m_fd;
    SSL* m_ssl = nullptr;
    QByteArray m_buffer;
    // The route's slow reading, and the body bytes read since the last pause.
    int m_readChunkBytes = 0;
    int m_readPauseMs = 0;
    qint64 m_unpausedBytes = 0;
};
