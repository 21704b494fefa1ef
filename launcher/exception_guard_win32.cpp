// The exception guard around the run.
//
// Libraries built with the platform's usual C++ compiler throw through
// structured exception handling: their throw arrives as exception code
// 0xE06D7363, which a catch (...) would never see. launcher.exe itself is
// built without C++ exceptions: what the C++ runtime would throw in it, it
// raises as kRuntimeFailureCode. So the guard registers a frame on the
// thread's structured exception chain that takes exactly those two codes,
// unwinds the frames above it and resumes here. Processor faults and every
// other code are left to whatever handles them further out: they are not the
// guard's to swallow.
#include <windows.h>

#include "launcher/crash_report_win32.h"
#include "launcher/launch_sequence_win32.h"
#include "launcher/runtime_failure_win32.h"

bool g_bRuntimeFailureGuarded = false;

namespace {

constexpr DWORD kThrownExceptionCode = 0xE06D7363;
constexpr DWORD kUnwindingFlags = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

// Laid out as the system's exception registration record, then our resume point.
struct GuardRegistration {
    GuardRegistration* previous;
    void* handler;
    void* resume[5];  // for __builtin_setjmp
};

GuardRegistration* ChainHead() {
    GuardRegistration* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(GuardRegistration* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

extern "C" EXCEPTION_DISPOSITION __cdecl TakeThrownException(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if ((record->ExceptionFlags & kUnwindingFlags) != 0) return ExceptionContinueSearch;
    if (record->ExceptionCode != kThrownExceptionCode && record->ExceptionCode != kRuntimeFailureCode) {
        return ExceptionContinueSearch;
    }
    // Lets the frames between the throw and the guard run their unwind
    // handlers and unlinks them; then resume in the guard.
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(static_cast<GuardRegistration*>(frame)->resume, 1);
}

}  // namespace

void GuardedLinkAndRun(HINSTANCE instance, char** errorSlot) {
    GuardRegistration registration;
    registration.previous = ChainHead();
    registration.handler = reinterpret_cast<void*>(&TakeThrownException);
    if (__builtin_setjmp(registration.resume) != 0) {
        g_bRuntimeFailureGuarded = false;
        SetChainHead(registration.previous);
        WriteCrashReport();
        return;
    }
    SetChainHead(&registration);
    g_bRuntimeFailureGuarded = true;
    LinkAndRun(instance, errorSlot);
    g_bRuntimeFailureGuarded = false;
    SetChainHead(registration.previous);
}
