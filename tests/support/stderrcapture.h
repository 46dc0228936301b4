// StderrCapture: collects what the process writes to standard error (or the stream given) while it lives.
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <cstdio>

class StderrCapture
{
public:
    explicit StderrCapture(FILE* stream = stderr);
    ~StderrCapture();

    // Everything written so far.
    QString text();

private:
    FILE* m_stream;
    QTemporaryFile m_file;
    int m_saved = -1;
};
