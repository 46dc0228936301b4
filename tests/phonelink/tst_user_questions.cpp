// Questions to the desktop user that phone requests wait on: an answer counts only for questions open when it came,
// one answer ends every wait of its question and none of the other, silence and the session's end refuse.
#include "phonelink/userquestions.h"

#include <gtest/gtest.h>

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
