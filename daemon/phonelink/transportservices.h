// TransportServices: what the central object hands to each transport service at its construction: the state the
// three services share and the services they use.
#pragma once

#include <QtGlobal>

#include <functional>

struct FileTask;
class CancelSet;
class PeerDirectory;
class PhoneSearch;
class ShareAnswers;
class UserQuestions;

struct TransportServices
{
    // The pause and cancel marks of transfers.
    CancelSet& cancels;
    // The user's answers to shares offered to this desktop.
    ShareAnswers& shareAnswers;
    // Questions to the desktop user that phone requests wait on.
    UserQuestions& userQuestions;
    // The peer computers of fast transfers.
    PeerDirectory& peers;
    // The search for the paired phone on the local network.
    PhoneSearch& phoneSearch;
    // Seconds since the epoch, by which the user's grant of access to the computer's files ages; empty for the
    // system's clock.
    std::function<qint64()> clock = {};
    // Runs each job taken from the queue in place of the transport's own dispatch; empty for the dispatch.
    std::function<int(const FileTask& task)> runTask = {};
    // Sees each job handed to the transport and whether it was queued; empty for nobody.
    std::function<void(const FileTask& task, bool queued)> handedOut = {};
};
