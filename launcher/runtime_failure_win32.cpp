// launcher.exe's own definitions of what the C++ runtime throws from, so
// that the link takes none of the runtime's exception classes, their
// reference-counted message strings or its unwinder; every failure takes one
// path (launcher/runtime_failure_win32.h).
#include "launcher/runtime_failure_win32.h"

#include <cstdlib>
#include <new>

[[noreturn]] void RaiseRuntimeFailure() {
    if (g_bRuntimeFailureGuarded) RaiseException(kRuntimeFailureCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::abort();
}

namespace std {

// All that the runtime defines together in one object, so that the link
// never takes that object for one of them and then finds the rest twice;
// those nothing calls are dropped.
void __throw_bad_alloc() { RaiseRuntimeFailure(); }
void __throw_bad_array_new_length() { RaiseRuntimeFailure(); }
void __throw_bad_cast() { RaiseRuntimeFailure(); }
void __throw_bad_exception() { RaiseRuntimeFailure(); }
void __throw_bad_typeid() { RaiseRuntimeFailure(); }
void __throw_domain_error(const char*) { RaiseRuntimeFailure(); }
void __throw_invalid_argument(const char*) { RaiseRuntimeFailure(); }
void __throw_length_error(const char*) { RaiseRuntimeFailure(); }
void __throw_logic_error(const char*) { RaiseRuntimeFailure(); }
void __throw_out_of_range(const char*) { RaiseRuntimeFailure(); }
void __throw_out_of_range_fmt(const char*, ...) { RaiseRuntimeFailure(); }
void __throw_overflow_error(const char*) { RaiseRuntimeFailure(); }
void __throw_range_error(const char*) { RaiseRuntimeFailure(); }
void __throw_runtime_error(const char*) { RaiseRuntimeFailure(); }
void __throw_underflow_error(const char*) { RaiseRuntimeFailure(); }
// std::function's, which the runtime defines beside its exception class.
void __throw_bad_function_call() { RaiseRuntimeFailure(); }

}  // namespace std

// Allocation: the throwing forms fail through RaiseRuntimeFailure, the
// nothrow forms give null. The runtime's own forms would throw std::bad_alloc.
void* operator new(std::size_t size) {
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    RaiseRuntimeFailure();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
