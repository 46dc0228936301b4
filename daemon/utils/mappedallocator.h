// MappedAllocator: storage in mappings of its own, for large buffers whose memory must go back when they are freed.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include <sys/mman.h>

// Each block is a mapping of its own and is unmapped when freed, whatever the C library keeps of the blocks it hands
// out. For a few large buffers: every block costs a system call and whole pages.
template <typename T> struct MappedAllocator
{
    using value_type = T;

    MappedAllocator() = default;
    template <typename U> explicit MappedAllocator(const MappedAllocator<U>&) {}

    T* allocate(std::size_t count)
    {
        void* block = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) { munmap(block, count * sizeof(T)); }

    template <typename U> bool operator==(const MappedAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const MappedAllocator<U>&) const { return false; }
};

using MappedString = std::basic_string<char, std::char_traits<char>, MappedAllocator<char>>;
