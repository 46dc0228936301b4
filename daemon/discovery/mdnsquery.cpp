// Stand-in of the mDNS query until the wire engine lands: nobody ever answers.
#include "mdnsquery.h"

#include <cstdlib>

MdnsDevice* newMdnsDevice()
{
    return static_cast<MdnsDevice*>(calloc(1, sizeof(MdnsDevice)));
}

void freeMdnsDeviceList(MdnsDevice* head)
{
    while (head) {
        MdnsDevice* next = head->next;
        free(head);
        head = next;
    }
}

MdnsDevice* mdnsQuery(const char*, int)
{
    return newMdnsDevice();
}
