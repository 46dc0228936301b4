// IncomingFile: one file the phone is sending, written under its temporary name in the receive folder.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class IncomingFile
{
public:
    // name: the plain name the file is to get; declaredLength: the length the phone announced.
    IncomingFile(const QString& folder, const QString& name, qint64 declaredLength);
    ~IncomingFile();
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    // Opens the task's temporary file to append to it, creating it when missing.
    bool openToAppend(const QString& tempName);
    // Creates a temporary file of a free name, made from the file's name.
    bool createFresh();
    // Takes the whole chunk; chunks are gathered and written in large blocks. False, and nothing more is written,
    // once a write failed.
    bool append(const char* data, size_t size);
    // Writes what was gathered and closes the file; true when it was open and every write and the close succeeded.
    bool close();

    // After close: every write succeeded and the bytes received match the declared length.
    bool isComplete() const { return !m_failed && m_received == m_declared; }
    // A write or the close failed.
    bool failed() const { return m_failed; }
    // Moves the closed temporary file to the first free name of the folder; its path after the move, the temporary
    // path when the move failed, or "" when the temporary file is gone.
    QString moveToFreeName() const;
    // Removes the closed temporary file.
    void removeTemp() const;

    QString name() const { return m_name; }
    QString tempPath() const { return m_tempPath; }
    // The length of the whole file: what its temporary file held when it was opened, that is the part received
    // before a drop, and the declared length of the rest.
    qint64 wholeLength() const { return m_initialLength + m_declared; }

private:
    // Opens the temporary file with flags besides write-only; a link, a device or a file outside the folder is
    // refused.
    bool openTemp(const QString& tempName, int flags);
    // Writes the gathered bytes to the file.
    bool flush();

    const QString m_folder;
    const QString m_name;
    const qint64 m_declared;
    qint64 m_received = 0;
    qint64 m_initialLength = 0;
    QString m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    // Received bytes not written yet.
    std::vector<char> m_gathered;
};
