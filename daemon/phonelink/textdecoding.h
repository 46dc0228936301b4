// TextDecoding: the texts from the phone decoded on one thread of their own.
#pragma once

#include <QString>
#include <QThreadPool>

#include <functional>

// The C library keeps for each thread what that thread's large blocks took once, up to a threshold that large blocks
// themselves raise. Texts decoded on whichever server thread read them would leave every such thread holding a
// text's worth; decoded on this one thread, with unused memory given back after each large text, a flood of texts
// holds about what the texts waiting for the bus take.
class TextDecoding
{
public:
    TextDecoding();

    // Runs decode on the decoding thread and waits for it: its text, or what it raised.
    QString run(const std::function<QString()>& decode);
    // Gives the memory that the C library keeps unused back to the system, on the decoding thread.
    void giveBackMemory();

private:
    QThreadPool m_thread;
};
