// OwnedWindow: a parentless window of the applet, deleted with it unless something deleted it first.
#pragma once

#include <QPointer>

template <typename Window> class OwnedWindow
{
public:
    OwnedWindow() = default;
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;
    ~OwnedWindow() { delete m_window.data(); }

    Window* get() const { return m_window.data(); }
    Window* operator->() const { return m_window.data(); }
    explicit operator bool() const { return !m_window.isNull(); }

    // Takes window; the window held before is deleted at once.
    void reset(Window* window = nullptr)
    {
        delete m_window.data();
        m_window = window;
    }

    // Forgets the window and deletes it from the event loop, for a window whose own signal is being handled.
    void releaseLater()
    {
        if (m_window) {
            m_window->deleteLater();
        }
        m_window.clear();
    }

private:
    QPointer<Window> m_window;
};
