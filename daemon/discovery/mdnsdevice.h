// MdnsDevice: one sender of replies to an mDNS query; lists are headed by an empty record.
#pragma once

#include <cstdint>

// All texts are zero-terminated; a record is zero-filled when made.
struct MdnsDevice
{
    char senderAddress[40];
    char ip[32];
    uint16_t port;
    char hostid[50];
    char username[50];
    char devtype[50];
    char devname[50];
    char onlyuid[50];
    char pv[12];
    MdnsDevice* next;
};

// Allocates one zero-filled record that free() releases; null when memory runs out.
MdnsDevice* newMdnsDevice();
// Frees every record of the list, the head included.
void freeMdnsDeviceList(MdnsDevice* head);

// Owns a list and frees every record of it, the head included.
class MdnsDeviceList
{
public:
    class Iterator
    {
    public:
        explicit Iterator(const MdnsDevice* device) : m_device(device) {}
        const MdnsDevice& operator*() const { return *m_device; }
        const MdnsDevice* operator->() const { return m_device; }
        Iterator& operator++()
        {
            m_device = m_device->next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_device != other.m_device; }

    private:
        const MdnsDevice* m_device;
    };

    explicit MdnsDeviceList(MdnsDevice* head = nullptr) noexcept : m_head(head) {}
    MdnsDeviceList(MdnsDeviceList&& other) noexcept : m_head(other.release()) {}
    MdnsDeviceList& operator=(MdnsDeviceList&& other) noexcept;
    MdnsDeviceList(const MdnsDeviceList&) = delete;
    MdnsDeviceList& operator=(const MdnsDeviceList&) = delete;
    ~MdnsDeviceList() { freeMdnsDeviceList(m_head); }

    MdnsDevice* head() const { return m_head; }
    // Hands the list back to the caller, who frees it.
    MdnsDevice* release() noexcept;

    // Every record, the head first.
    Iterator begin() const { return Iterator(m_head); }
    Iterator end() const { return Iterator(nullptr); }

private:
    MdnsDevice* m_head;
};
