// UserQuestions: questions that phone requests put to the desktop user, and the answers that end their waits.
#pragma once

#include "askerwatch.h"

#include <QtGlobal>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class UserQuestions
{
public:
    enum Question
    {
        OtherAccount, // a phone of another account asks to pair
        Access,       // the paired phone asks for the computer's files
    };

    // Opens a question on a handler thread and forgets the last answer to it; the ticket to wait with. Nothing when
    // the question is OtherAccount and one is open already: only one such request waits at a time.
    std::optional<quint64> open(Question question);
    // Waits, on the handler thread, until an answer came after the ticket was opened, the questions were withdrawn,
    // the time ran out or the asker left; then closes the ticket. True only for a yes that found its asker there:
    // a yes grants access only then.
    bool wait(Question question, quint64 ticket, std::chrono::milliseconds timeout,
              const AskerWatch& asker = AskerWatch());
    // Takes the user's answer while a ticket of the question is open; false when none is (the answer is dropped).
    bool answer(Question question, bool accept);
    // Ends every wait with a refusal and forgets the answers: the session ended.
    void withdrawAll();
    // Whether the last access question of this session was answered yes.
    bool accessGranted() const;

private:
    struct State
    {
        quint64 asked = 0;     // ticket of the last open
        quint64 answered = 0;  // tickets up to this one have their answer
        quint64 withdrawn = 0; // tickets up to this one were refused by withdrawAll
        int waiting = 0;       // open tickets not yet closed by wait
        bool answer = false;   // the answer to the tickets up to answered
        bool granted = false;  // a yes to the last question reached an asker; until a new one opens or all are
                               // withdrawn
    };

    mutable std::mutex m_mutex; // covers m_states
    std::condition_variable m_changed;
    std::array<State, 2> m_states{};
};
