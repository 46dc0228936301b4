// StderrCapture: fd 2 points at a temporary file until the capture ends.
#include "stderrcapture.h"

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    if (m_file.open()) {
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
}

StderrCapture::~StderrCapture()
{
    if (m_saved >= 0) {
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
}

QString StderrCapture::text()
{
    fflush(stderr);
    QFile file(m_file.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
