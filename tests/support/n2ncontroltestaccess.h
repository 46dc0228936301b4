// N2NControlTestAccess: reads and resets the n2n control's private state in tests.
#pragma once

#include "discovery/n2ncontrol.h"

class N2NControlTestAccess
{
public:
    static qint32 counter(N2NControl& control) { return control.m_counter; }
    // The bytes a start (action 1) or stop (action 0) would write now.
    static QByteArray recordBytes(N2NControl& control, qint32 action) { return control.recordBytes(action); }
    // As if no start had been counted or sent; the connection stays.
    static void forgetCount(N2NControl& control)
    {
        control.m_counter = 0;
        control.m_lastStartSentMs.reset();
    }
    // Monotonic milliseconds that the control reads; a null clock restores the real one.
    static void setClock(N2NControl& control, std::function<qint64()> clock)
    {
        control.m_clock = clock ? std::move(clock) : &N2NControl::steadyMilliseconds;
    }
    // Back to the state of a new instance: no count, no start sent, no connection.
    static void reset(N2NControl& control)
    {
        forgetCount(control);
        if (control.m_socket) {
            control.discardSocket();
        }
        setClock(control, {});
    }
};
