// StderrCapture: the stream's descriptor points at a temporary file until the capture ends.
#include "stderrcapture.h"

#include <unistd.h>

StderrCapture::StderrCapture(FILE* stream) : m_stream(stream)
{
    if (m_file.open()) {
        fflush(m_stream);
        m_saved = dup(fileno(m_stream));
        dup2(m_file.handle(), fileno(m_stream));
    }
}

StderrCapture::~StderrCapture()
{
    if (m_saved >= 0) {
        fflush(m_stream);
        dup2(m_saved, fileno(m_stream));
        close(m_saved);
    }
}

QString StderrCapture::text()
{
    fflush(m_stream);
    QFile file(m_file.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
