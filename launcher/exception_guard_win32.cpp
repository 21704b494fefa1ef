#include "launcher/crash_report_win32.h"
#include "launcher/launch_sequence_win32.h"

void GuardedLinkAndRun(HINSTANCE instance, char** errorSlot) {
    try {
        LinkAndRun(instance, errorSlot);
    } catch (...) {
        WriteCrashReport();
    }
}
