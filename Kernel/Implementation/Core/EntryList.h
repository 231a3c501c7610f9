/*
 * Keeps entry pointers in order in one array that grows through EntryPool and never shrinks while
 * the list lives. The list does not own the entries: its destructor returns only the array.
 * Indexes are not checked, so callers must stay within size(). Adding an entry can move the array,
 * which ends the life of pointers taken from begin() or end().
 */
#pragma once

// The child list of an entry: a plain array of entry pointers whose storage
// comes from the entry pool, so that small lists share slabs and the list of
// a folder of a million files lies in huge pages.

#include <cstring>

#include "EntryPool.h"

class CEntry;

class EntryList {
public:
    EntryList() = default;
    ~EntryList() { EntryPool::ReleaseArray(m_data, m_granted); }
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    static void* operator new(std::size_t size) { return EntryPool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) { EntryPool::Release(block, size); }

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Counts what the pool granted, not what was asked: with 8-byte pointers, reserve(65) asks for
    // 520 bytes, is granted 1024 by the pool and so has room for 128.
    int capacity() const { return int(m_granted / sizeof(CEntry*)); }
    CEntry* at(int index) const { return m_data[index]; }
    CEntry** begin() { return m_data; }
    CEntry** end() { return m_data + m_size; }
    CEntry* const* begin() const { return m_data; }
    CEntry* const* end() const { return m_data + m_size; }

    void reserve(int count)
    {
        if (count <= capacity())
            return;
        std::size_t granted = 0;
        auto* data = static_cast<CEntry**>(EntryPool::AllocateArray(std::size_t(count) * sizeof(CEntry*), &granted));
        // An empty list may still have a null m_data, which memcpy must not get. The allocation
        // above throws before the old array is touched, so a failure leaves the list intact.
        if (m_size)
            std::memcpy(data, m_data, std::size_t(m_size) * sizeof(CEntry*));
        EntryPool::ReleaseArray(m_data, m_granted);
        m_data = data;
        m_granted = granted;
    }
    void append(CEntry* entry)
    {
        Grow();
        m_data[m_size++] = entry;
    }
    void insert(int index, CEntry* entry)
    {
        Grow();
        std::memmove(m_data + index + 1, m_data + index, std::size_t(m_size - index) * sizeof(CEntry*));
        m_data[index] = entry;
        ++m_size;
    }
    void prepend(CEntry* entry) { insert(0, entry); }
    CEntry* takeAt(int index)
    {
        CEntry* entry = m_data[index];
        std::memmove(m_data + index, m_data + index + 1, std::size_t(m_size - index - 1) * sizeof(CEntry*));
        --m_size;
        return entry;
    }
    CEntry* takeLast() { return m_data[--m_size]; }
    int indexOf(const CEntry* entry) const
    {
        for (int i = 0; i < m_size; ++i)
            if (m_data[i] == entry)
                return i;
        return -1;
    }

private:
    void Grow()
    {
        // Doubling keeps the cost of appending constant on average.
        if (m_size == capacity())
            reserve(m_size < 4 ? 4 : m_size * 2);
    }

    CEntry** m_data = nullptr;
    int m_size = 0;
    std::size_t m_granted = 0;
};
