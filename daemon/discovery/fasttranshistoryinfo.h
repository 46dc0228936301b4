// FastTransHistoryInfo: history of the peer computers. Stand-in until the store lands.
#pragma once

class FastTransHistoryInfo
{
public:
    static FastTransHistoryInfo* instance();
    bool isOpen() const;

private:
    FastTransHistoryInfo() = default;
};
