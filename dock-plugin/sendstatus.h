// SendStatus: the state of one device row of the fast-transfer send dialog.
#pragma once

enum SendStatus : int
{
    Waiting = 0,
    Sending = 1,
    Declined = 2,
    Canceled = 3,
    Sent = 4,
    Failed = 5,
};
