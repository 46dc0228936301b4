// HandleDBDataThread: the dock's record thread, which writes the applet's record operations.
#pragma once

#include "recordwriter.h"

class PairdeskWidget;

class HandleDBDataThread : public RecordWriter
{
    Q_OBJECT

public:
    // parent: the applet whose record table the thread makes or checks before it writes. The applet goes while the
    // dock lives on: its stop bounds every wait for the file.
    explicit HandleDBDataThread(QObject* parent);

protected:
    void prepare() override;

private:
    PairdeskWidget* m_owner;
};
