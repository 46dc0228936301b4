// ThumbnailJob: the thumbnail of one phone file, fetched into a file beside its target that only a complete
// thumbnail replaces.
#pragma once

#include "transferjob.h"

#include <functional>

class ThumbnailJob : public TransferJob
{
    Q_OBJECT
public:
    // How the job ended.
    enum class End
    {
        Answered,   // the phone answered: the thumbnail is in place, or there is none to put there
        Unwritable, // the file beside the target cannot be written
        NoReply,    // no reply came
    };

    // The phone file (arg1) and the target path (arg2) of the task.
    ThumbnailJob(JobLink& link, const FileTask& task);

    // notice is called on the data of the reply.
    End run(const std::function<void()>& notice);
};
