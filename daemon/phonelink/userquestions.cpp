// UserQuestions: a ticket counter per question, so that an answer only counts for the tickets open when it came.
#include "userquestions.h"

std::optional<quint64> UserQuestions::open(Question question)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    State& state = m_states[question];
    if (question == OtherAccount && state.waiting > 0) {
        return std::nullopt;
    }
    ++state.waiting;
    state.granted = false;
    return ++state.asked;
}

bool UserQuestions::wait(Question question, quint64 ticket, std::chrono::milliseconds timeout, const AskerWatch& asker)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    State& state = m_states[question];
    asker.waitFor(lock, m_changed, timeout, [&] { return state.answered >= ticket || state.withdrawn >= ticket; });
    // The ticket closes before the asker is looked at: an answer that comes later finds none open.
    --state.waiting;
    if (state.withdrawn >= ticket || state.answered < ticket || !state.answer) {
        return false;
    }
    lock.unlock();
    const bool left = asker.gone();
    lock.lock();
    if (left || state.withdrawn >= ticket) {
        return false;
    }
    // A question opened since then waits for its own answer.
    if (state.answered == state.asked) {
        state.granted = true;
    }
    return true;
}

bool UserQuestions::answer(Question question, bool accept)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        State& state = m_states[question];
        if (state.waiting == 0 || state.withdrawn >= state.asked) {
            return false;
        }
        state.answer = accept;
        state.granted = false;
        state.answered = state.asked;
    }
    m_changed.notify_all();
    return true;
}

void UserQuestions::withdrawAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (State& state : m_states) {
            state.withdrawn = state.asked;
            state.granted = false;
        }
    }
    m_changed.notify_all();
}

bool UserQuestions::accessGranted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states[Access].granted;
}
