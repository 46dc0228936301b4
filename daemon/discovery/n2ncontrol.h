// N2NControl: start and stop records for the local n2n edge service. Stand-in until the control lands.
#pragma once

#include <QObject>

class N2NControl : public QObject
{
public:
    static N2NControl* instance();

    void setParameters(const char* community, const char* deviceName, const char* supernodeIp, int supernodePort,
                       const char* encryptKey, const char* virtualIp, const char* uid, const char* gid);
    int startN2n();
    void stopN2n();

private:
    N2NControl() = default;
};
