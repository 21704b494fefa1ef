// The platform operations that the DirectX probe needs, as a table of plain
// functions: the Win32 layer fills it with COM, the version resource reader
// and the system folder, and the host tests fill it with fakes that record
// every call.
#pragma once

#include <cstdint>

#include "directx/directx_results.h"

namespace kesh {

// Variant types the probe accepts from the diagnostic provider.
inline constexpr uint16_t kVariantUi4 = 19;
inline constexpr uint16_t kVariantBstr = 8;

// The diagnostic provider's initialisation record, field by field.
struct DiagnosticInitRecord {
    uint32_t size;
    uint32_t headerVersion;
    uint32_t allowHardwareChecks;
    const void* reserved;
};

// One property read from a diagnostic container.
struct DiagnosticValue {
    uint16_t type = 0;
    uint32_t number = 0;      // the value of a kVariantUi4
    uint32_t textLength = 0;  // characters in a kVariantBstr
    char ansiText[10] = {};   // a non-empty kVariantBstr in the ANSI code page, cut to the buffer
};

// Diagnostic provider and containers are opaque objects of the platform.
using DiagnosticObject = void*;

struct DirectXPlatform {
    void* context;
    // COM on this thread; a result >= 0 obliges one UninitializeCom.
    HResult (*InitializeCom)(void* context);
    void (*UninitializeCom)(void* context);
    HResult (*CreateProvider)(void* context, DiagnosticObject* provider);
    HResult (*InitializeProvider)(void* context, DiagnosticObject provider, const DiagnosticInitRecord* record);
    HResult (*GetRootContainer)(void* context, DiagnosticObject provider, DiagnosticObject* root);
    HResult (*GetChildContainer)(void* context, DiagnosticObject container, const char16_t* name,
                                 DiagnosticObject* child);
    HResult (*GetProperty)(void* context, DiagnosticObject container, const char16_t* name, DiagnosticValue* value);
    void (*Release)(void* context, DiagnosticObject object);
    // The file's version resource as a.b.c.d packed into 64 bits.
    HResult (*ReadFileVersion)(void* context, const char* path, uint64_t* version);
    // Characters written (NUL not counted), 0 on failure, or the size needed
    // when the buffer is too small.
    uint32_t (*GetSystemFolder)(void* context, char* buffer, uint32_t size);
};

}  // namespace kesh
