// pairdesk-daemon: links the desktop with the user's phone and other computers.
#include "core/daemonmain.h"

int main(int argc, char** argv)
{
    return runDaemon(argc, argv);
}
