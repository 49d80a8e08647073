#pragma once
// A COM-shaped object model of our own, without a COM runtime, for the device and speech-output
// interfaces: interface ids, 32-bit result codes, the reference-counted base every interface
// derives from, the count its objects keep, a holder of one reference, and the task allocator
// whose blocks the receiver frees.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// Negative values are failures.
using HResult = std::int32_t;

constexpr HResult MakeResult(std::uint32_t bits)
{
    return static_cast<HResult>(bits);
}

inline constexpr HResult ResultOk = 0;
inline constexpr HResult ResultFail = MakeResult(0x80004005u);
inline constexpr HResult ResultNoInterface = MakeResult(0x80004002u);
inline constexpr HResult ResultInvalidArg = MakeResult(0x80070057u);
inline constexpr HResult ResultOutOfMemory = MakeResult(0x8007000Eu);
inline constexpr HResult ResultClassNotRegistered = MakeResult(0x80040154u);

constexpr bool Failed(HResult result)
{
    return result < 0;
}

inline constexpr Guid IidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// QueryInterface hands out a pointer to the interface asked for, converted to void*: the caller
// converts it back to exactly that interface type.
class ComUnknown {
public:
    virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
    // Both return the count after the change; an object whose count reaches 0 is freed.
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ComUnknown() = default;
    ComUnknown(const ComUnknown&) = default;
    ComUnknown& operator=(const ComUnknown&) = default;
    // Objects go through Release.
    virtual ~ComUnknown() = default;
};

// Holds one reference of an interface, given back when the holder goes.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr Adopt(T* object)
    {
        ComPtr held;
        held.object_ = object;
        return held;
    }
    // Adds a reference of its own.
    static ComPtr Share(T* object)
    {
        if (object)
            object->AddRef();
        return Adopt(object);
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) { }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }

    void Reset()
    {
        if (T* object = std::exchange(object_, nullptr))
            object->Release();
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// QueryInterface into a holder of the interface type the id names.
template <class T> HResult QueryInterfaceAs(ComUnknown& object, const Guid& iid, ComPtr<T>& out)
{
    void* raw = nullptr;
    const HResult result = object.QueryInterface(iid, &raw);
    out = ComPtr<T>::Adopt(Failed(result) ? nullptr : static_cast<T*>(raw));
    return result;
}

// The reference count the objects keep: any thread may add or give back a reference.
class ComRefCount {
public:
    std::uint32_t Add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // 0 means the last reference went.
    std::uint32_t Drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // Drop, and free() when that was the last reference: an object's Release, which passes the
    // deletion of itself (its destructor is its own). The count left.
    template <class Free> std::uint32_t Release(Free&& free)
    {
        const std::uint32_t left = Drop();
        if (left == 0)
            free();
        return left;
    }
    std::uint32_t Value() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> count_{0};
};

// Blocks handed from callee to caller: the caller frees what the callee allocated with TaskAlloc.
void* TaskAlloc(std::size_t size);
void TaskFree(void* block);
