// The fast-transfer tasks of the task framework: a commit that starts a transfer task, and the transfer task.
#pragma once

#include "basetask.h"

// Arguments "devHostId" and "filePath"; logs the host id, waits and hands a "fastTrans" task to the factory unless the
// pool stops meanwhile.
class FastTransCommitTask : public BaseTask
{
public:
    void run() override;
};

class FastTransTask : public BaseTask
{
public:
    void run() override {}
};
