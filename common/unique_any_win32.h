// One owner template for everything the Win32 layer opens or allocates, in
// the manner of WIL's unique_any: a traits type says what the empty value is
// and how the thing is given back; the owner closes it on every path.
//
//   kesh::UniqueFile file(CreateFileA(...));
//   if (!file) return false;
//   ReadFile(file.get(), ...);
//
// Owners move, never copy. reset() closes what is held (and takes a new
// value); release() hands it to the caller, who then owns it.
#pragma once

#include <windows.h>

#include <utility>

namespace kesh {

template <typename Traits>
class UniqueAny {
public:
    using Type = typename Traits::Type;

    UniqueAny() = default;
    explicit UniqueAny(Type value) : m_value(value) {}
    ~UniqueAny() { Close(); }

    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : m_value(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    explicit operator bool() const { return m_value != Traits::Empty(); }
    Type get() const { return m_value; }

    // Closes what is held, then holds value.
    void reset(Type value = Traits::Empty()) {
        Close();
        m_value = value;
    }

    // The caller owns the value from now on; this owner is empty.
    [[nodiscard]] Type release() { return std::exchange(m_value, Traits::Empty()); }

    // For out-parameters of the API (the owner must be empty).
    Type* put() {
        reset();
        return &m_value;
    }

private:
    void Close() {
        if (m_value != Traits::Empty()) Traits::Close(m_value);
        m_value = Traits::Empty();
    }

    Type m_value = Traits::Empty();
};

namespace traits {

// A file, as CreateFileA returns it: empty at INVALID_HANDLE_VALUE.
struct File {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type value) { CloseHandle(value); }
};

// A kernel object (mutex, file mapping, process, thread, event): empty at null.
struct KernelObject {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { CloseHandle(value); }
};

// A loaded library.
struct Module {
    using Type = HMODULE;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { FreeLibrary(value); }
};

// A view of a file mapping.
struct MappedView {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { UnmapViewOfFile(value); }
};

// A directory search, as FindFirstFileA returns it.
struct FindHandle {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type value) { FindClose(value); }
};

// A global memory block (GlobalAlloc).
struct GlobalMemory {
    using Type = HGLOBAL;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { GlobalFree(value); }
};

// Memory committed with VirtualAlloc, released whole.
struct VirtualMemory {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { VirtualFree(value, 0, MEM_RELEASE); }
};

// Memory the system allocated for the caller with LocalAlloc (security
// descriptors, formatted messages).
struct LocalMemory {
    using Type = HLOCAL;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { LocalFree(value); }
};

// An open registry key (RegCreateKeyExA, RegOpenKeyExA).
struct RegistryKey {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { RegCloseKey(value); }
};

}  // namespace traits

using UniqueFile = UniqueAny<traits::File>;
using UniqueKernelObject = UniqueAny<traits::KernelObject>;
using UniqueModule = UniqueAny<traits::Module>;
using UniqueMappedView = UniqueAny<traits::MappedView>;
using UniqueFindHandle = UniqueAny<traits::FindHandle>;
using UniqueGlobalMemory = UniqueAny<traits::GlobalMemory>;
using UniqueVirtualMemory = UniqueAny<traits::VirtualMemory>;
using UniqueLocalMemory = UniqueAny<traits::LocalMemory>;
using UniqueRegistryKey = UniqueAny<traits::RegistryKey>;

}  // namespace kesh
