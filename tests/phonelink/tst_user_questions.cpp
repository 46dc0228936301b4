// Questions to the desktop user that phone requests wait on: an answer counts only for questions open when it came,
// one answer ends every wait of its question and none of the other, silence and the session's end refuse, and an
// asker that left ends its wait at once and is granted nothing.
#include "phonelink/userquestions.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace {

using namespace std::chrono_literals;

constexpr auto kLongWait = 5s;

std::future<bool> waitFor(UserQuestions& questions, UserQuestions::Question question, std::chrono::milliseconds timeout)
{
    const std::optional<quint64> ticket = questions.open(question);
    EXPECT_TRUE(ticket.has_value());
    return std::async(std::launch::async,
                      [&questions, question, ticket, timeout] { return questions.wait(question, *ticket, timeout); });
}

// A connection whose far end the test closes, with the watch of its near end.
class Asker
{
public:
    Asker() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_ends), 0); }
    ~Asker()
    {
        ::close(m_ends[0]);
        leave();
    }
    AskerWatch watch() const { return AskerWatch(m_ends[0]); }
    void leave()
    {
        if (m_ends[1] >= 0) {
            ::close(m_ends[1]);
            m_ends[1] = -1;
        }
    }

private:
    int m_ends[2] = {-1, -1};
};

std::future<bool> waitFor(UserQuestions& questions, UserQuestions::Question question, const Asker& asker)
{
    const std::optional<quint64> ticket = questions.open(question);
    EXPECT_TRUE(ticket.has_value());
    return std::async(std::launch::async, [&questions, question, ticket, watch = asker.watch()] {
        return questions.wait(question, *ticket, kLongWait, watch);
    });
}

} // namespace

TEST(UserQuestions, AnswerWithoutOpenQuestionIsDropped)
{
    UserQuestions questions;
    EXPECT_FALSE(questions.answer(UserQuestions::Access, true));
    EXPECT_FALSE(questions.accessGranted());
    EXPECT_FALSE(waitFor(questions, UserQuestions::Access, 50ms).get());
}

TEST(UserQuestions, OneAnswerEndsEveryWaitOfItsQuestion)
{
    UserQuestions questions;
    std::future<bool> first = waitFor(questions, UserQuestions::Access, kLongWait);
    std::future<bool> second = waitFor(questions, UserQuestions::Access, kLongWait);
    EXPECT_TRUE(questions.answer(UserQuestions::Access, true));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(questions.accessGranted());
}

TEST(UserQuestions, TheOtherQuestionsAnswerEndsNoWait)
{
    UserQuestions questions;
    std::future<bool> access = waitFor(questions, UserQuestions::Access, 200ms);
    EXPECT_FALSE(questions.answer(UserQuestions::OtherAccount, true));
    EXPECT_EQ(access.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(access.get());
}

TEST(UserQuestions, OnlyOneOtherAccountQuestionAtATime)
{
    UserQuestions questions;
    std::future<bool> waiting = waitFor(questions, UserQuestions::OtherAccount, kLongWait);
    EXPECT_FALSE(questions.open(UserQuestions::OtherAccount).has_value());
    EXPECT_TRUE(questions.answer(UserQuestions::OtherAccount, false));
    EXPECT_FALSE(waiting.get());
    EXPECT_TRUE(questions.open(UserQuestions::OtherAccount).has_value());
}

TEST(UserQuestions, ANewQuestionForgetsTheLastAnswer)
{
    UserQuestions questions;
    std::future<bool> first = waitFor(questions, UserQuestions::Access, kLongWait);
    questions.answer(UserQuestions::Access, true);
    EXPECT_TRUE(first.get());
    EXPECT_FALSE(waitFor(questions, UserQuestions::Access, 50ms).get());
    EXPECT_FALSE(questions.accessGranted());
}

TEST(UserQuestions, WithdrawingRefusesEveryWaitAndTheLateAnswer)
{
    UserQuestions questions;
    std::future<bool> access = waitFor(questions, UserQuestions::Access, kLongWait);
    std::future<bool> other = waitFor(questions, UserQuestions::OtherAccount, kLongWait);
    questions.withdrawAll();
    EXPECT_FALSE(questions.answer(UserQuestions::Access, true));
    EXPECT_FALSE(access.get());
    EXPECT_FALSE(other.get());
    EXPECT_FALSE(questions.accessGranted());
}

TEST(UserQuestions, AnAskerThatLeftEndsItsWaitAndFreesTheQuestion)
{
    UserQuestions questions;
    Asker asker;
    std::future<bool> waiting = waitFor(questions, UserQuestions::OtherAccount, asker);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    asker.leave();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // Its answer finds no question open, and another account may ask at once.
    EXPECT_FALSE(questions.answer(UserQuestions::OtherAccount, true));
    EXPECT_TRUE(questions.open(UserQuestions::OtherAccount).has_value());
}

TEST(UserQuestions, AYesGrantsNoAccessWhenEveryAskerLeft)
{
    UserQuestions questions;
    Asker first;
    Asker second;
    std::future<bool> firstWait = waitFor(questions, UserQuestions::Access, first);
    std::future<bool> secondWait = waitFor(questions, UserQuestions::Access, second);
    first.leave();
    EXPECT_FALSE(firstWait.get());
    // The asker still there gets the yes and the access.
    EXPECT_TRUE(questions.answer(UserQuestions::Access, true));
    EXPECT_TRUE(secondWait.get());
    EXPECT_TRUE(questions.accessGranted());
    // A new question whose asker left before the yes came: nobody is granted anything.
    Asker third;
    std::future<bool> thirdWait = waitFor(questions, UserQuestions::Access, third);
    third.leave();
    EXPECT_FALSE(thirdWait.get());
    EXPECT_FALSE(questions.answer(UserQuestions::Access, true));
    EXPECT_FALSE(questions.accessGranted());
}

TEST(UserQuestions, AYesThatMeetsAnAskerLeavingGrantsNothing)
{
    UserQuestions questions;
    Asker asker;
    const std::optional<quint64> ticket = questions.open(UserQuestions::Access);
    ASSERT_TRUE(ticket.has_value());
    // The answer is there before the wait looks at its asker, which left meanwhile.
    EXPECT_TRUE(questions.answer(UserQuestions::Access, true));
    asker.leave();
    EXPECT_FALSE(questions.wait(UserQuestions::Access, *ticket, kLongWait, asker.watch()));
    EXPECT_FALSE(questions.accessGranted());
}
