// StderrCapture: collects what the process writes to file descriptor 2 while it lives.
#pragma once

#include <QString>
#include <QTemporaryFile>

class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();

    // Everything written so far.
    QString text();

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
