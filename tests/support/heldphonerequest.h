// HeldPhoneRequest: the fake phone's answer to one request held until the test releases it.
#pragma once

#include "fakephone.h"

#include <QSemaphore>

#include <atomic>
#include <memory>

// Holds the answer to the request of a number on a path, however slowly the machine runs, so that a test can look at
// or act on what came before it. The phone answers by itself after boundMs, and at the latest when this goes.
class HeldPhoneRequest
{
public:
    // number counts the requests on path from 1.
    HeldPhoneRequest(FakePhone& phone, const QByteArray& path, int number, int boundMs = 60000) : m_phone(phone)
    {
        // Shared with the observer, which a connection's thread may still run after the test let go.
        std::shared_ptr<State> state = m_state;
        m_phone.setObserver([state, path, number, boundMs](const FakeRequest& request) {
            if (request.path == path && ++state->seen == number) {
                state->reached = true;
                state->released.tryAcquire(1, boundMs);
            }
        });
    }
    ~HeldPhoneRequest()
    {
        m_phone.setObserver(nullptr);
        release();
    }
    HeldPhoneRequest(const HeldPhoneRequest&) = delete;
    HeldPhoneRequest& operator=(const HeldPhoneRequest&) = delete;

    // Whether the held request came.
    bool reached() const { return m_state->reached; }
    void release() { m_state->released.release(); }

private:
    struct State
    {
        std::atomic<int> seen{0};
        std::atomic<bool> reached{false};
        QSemaphore released;
    };
    FakePhone& m_phone;
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};
