#pragma once
// A record field that one thread writes while others read it (the open state of a catalogue
// record, read by the input-report readers). It reads and writes like the plain value, copies
// by value, and every access is atomic.
#include <atomic>

namespace plenk {

template <class T>
class SharedField {
public:
    SharedField() = default;
    SharedField(T value) : m_value(value) {}
    SharedField(const SharedField& other) : m_value(other.Get()) {}
    SharedField& operator=(const SharedField& other)
    {
        Set(other.Get());
        return *this;
    }
    SharedField& operator=(T value)
    {
        Set(value);
        return *this;
    }
    operator T() const { return Get(); }

    T Get() const { return m_value.load(std::memory_order_acquire); }
    void Set(T value) { m_value.store(value, std::memory_order_release); }

private:
    std::atomic<T> m_value {};
};

} // namespace plenk
