// MdnsDevice records: calloc'd so that callers of the C contract free them with free().
#include "mdnsdevice.h"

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

MdnsDeviceList& MdnsDeviceList::operator=(MdnsDeviceList&& other) noexcept
{
    if (this != &other) {
        freeMdnsDeviceList(m_head);
        m_head = other.release();
    }
    return *this;
}

MdnsDevice* MdnsDeviceList::release() noexcept
{
    MdnsDevice* head = m_head;
    m_head = nullptr;
    return head;
}
