/*
 * Finds the installed DirectX version in one of two ways. First it asks the DxDiag provider for
 * the version properties of its system information container, and accepts them only when
 * d3dx9_31.dll's version resource is also readable. Otherwise it reads the version resources of
 * known system files and matches them against a table. Every platform call goes through the
 * DirectXPlatform table, so tests can fake each one, and holder classes release diagnostic objects
 * and end COM in the reverse order of creation.
 */
#include "directx/directx_probe.h"

#include "common/ascii_case.h"
#include "directx/bounded_string.h"
#include "directx/directx_version.h"

namespace kesh {

namespace {

// Reads the system folder; the buffer ends in NUL whatever the platform did.
bool ReadSystemDirectory(const DirectXPlatform& platform, char (&directory)[kSystemDirectorySize]) {
    const uint32_t length = platform.GetSystemFolder(platform.context, directory, kSystemDirectorySize);
    directory[kSystemDirectorySize - 1] = '\0';
    // A result at or above the size is the size needed rather than a length, so it fails just as 0
    // does.
    return length != 0 && length < kSystemDirectorySize;
}

HResult ReadSystemFileVersion(const DirectXPlatform& platform, const char* directory, const char* file,
                              uint64_t* version) {
    char path[kSystemFilePathSize];
    BoundedCopy(path, sizeof path, directory);
    BoundedAppend(path, sizeof path, "\\");
    BoundedAppend(path, sizeof path, file);
    return platform.ReadFileVersion(platform.context, path, version);
}

void StoreTriple(uint32_t* major, uint32_t* minor, char* letter, uint32_t newMajor, uint32_t newMinor, char newLetter) {
    // Each output may be null and is then skipped.
    if (major != nullptr) *major = newMajor;
    if (minor != nullptr) *minor = newMinor;
    if (letter != nullptr) *letter = newLetter;
}

struct VersionRow {
    const char* file;
    // Rows with two requirements choose by the file's first part: 4 compares
    // with the first, 5 with the second, any other never hits.
    bool byFirstPart;
    // The lowest version that hits; for byFirstPart rows, the one used when the first part is 4.
    uint64_t required;
    uint64_t requiredFirstPart5;
    uint32_t major;
    uint32_t minor;
    char letter;
};

constexpr char kBlank = kNoVersionLetter;

// Rows are in ascending order of the version they report, and a later hit overwrites an earlier
// one, so the last row that hits gives the answer.
const VersionRow kVersionRows[] = {
    {"ddraw.dll", false, MakeFileVersion(4, 2, 0, 95), 0, 1, 0, kBlank},
    {"ddraw.dll", false, MakeFileVersion(4, 3, 0, 1096), 0, 2, 0, kBlank},
    {"ddraw.dll", false, MakeFileVersion(4, 4, 0, 68), 0, 3, 0, kBlank},
    {"d3drg8x.dll", false, MakeFileVersion(4, 4, 0, 70), 0, 3, 0, 'a'},
    {"ddraw.dll", false, MakeFileVersion(4, 5, 0, 155), 0, 5, 0, kBlank},
    {"ddraw.dll", false, MakeFileVersion(4, 6, 0, 318), 0, 6, 0, kBlank},
    {"ddraw.dll", false, MakeFileVersion(4, 6, 0, 436), 0, 6, 1, kBlank},
    {"dplayx.dll", false, MakeFileVersion(4, 6, 3, 518), 0, 6, 1, 'a'},
    {"ddraw.dll", false, MakeFileVersion(4, 7, 0, 700), 0, 7, 0, kBlank},
    {"dinput.dll", false, MakeFileVersion(4, 7, 0, 716), 0, 7, 0, 'a'},
    {"ddraw.dll", true, MakeFileVersion(4, 8, 0, 400), MakeFileVersion(5, 1, 2258, 400), 8, 0, kBlank},
    {"d3d8.dll", true, MakeFileVersion(4, 8, 1, 881), MakeFileVersion(5, 1, 2600, 881), 8, 1, kBlank},
    {"d3d8.dll", true, MakeFileVersion(4, 8, 1, 901), MakeFileVersion(5, 1, 2600, 901), 8, 1, 'a'},
    {"mpg2splt.ax", false, MakeFileVersion(6, 3, 1, 885), 0, 8, 1, 'b'},
    {"dpnet.dll", true, MakeFileVersion(4, 9, 0, 134), MakeFileVersion(5, 2, 3677, 134), 8, 2, kBlank},
};
constexpr size_t kVersionRowCount = sizeof kVersionRows / sizeof kVersionRows[0];

bool RowHits(const VersionRow& row, uint64_t version) {
    if (!row.byFirstPart) return CompareFileVersions(version, row.required) >= 0;
    // A file with first part 5, such as a d3d8.dll at 5.1.2600.881, is held against the second
    // requirement and hits 8.1. A first part of 6 or more never hits a row of this kind.
    switch (FileVersionFirstPart(version)) {
        case 4: return CompareFileVersions(version, row.required) >= 0;
        case 5: return CompareFileVersions(version, row.requiredFirstPart5) >= 0;
        default: return false;
    }
}

bool SameFile(const VersionRow& a, const VersionRow& b) {
    const char* x = a.file;
    const char* y = b.file;
    while (*x != '\0' && *x == *y) ++x, ++y;
    return *x == *y;
}

// Releases a diagnostic object when the query leaves, so that every path
// releases in the reverse order of creation.
class DiagnosticHold {
public:
    explicit DiagnosticHold(const DirectXPlatform& platform) : m_platform(platform) {}
    ~DiagnosticHold() {
        // Only a kept object is released; a failed or null result leaves nothing to release.
        if (m_object != nullptr) m_platform.Release(m_platform.context, m_object);
    }
    DiagnosticHold(const DiagnosticHold&) = delete;
    DiagnosticHold& operator=(const DiagnosticHold&) = delete;
    DiagnosticObject* Slot() { return &m_object; }
    // Keeps the object the call produced; after a failure there is nothing to
    // release, whatever the slot holds.
    bool Keep(HResult result) {
        if (!Succeeded(result)) m_object = nullptr;
        // A success that returns null also counts as failure, so later calls never receive a null
        // object.
        return m_object != nullptr;
    }
    DiagnosticObject Get() const { return m_object; }

private:
    const DirectXPlatform& m_platform;
    DiagnosticObject m_object = nullptr;
};

// Keeps COM started for the query's duration, calling UninitializeCom only when InitializeCom
// succeeded, as the platform table requires.
class ComSession {
public:
    explicit ComSession(const DirectXPlatform& platform)
        : m_platform(platform), m_initialised(Succeeded(platform.InitializeCom(platform.context))) {}
    ~ComSession() {
        if (m_initialised) m_platform.UninitializeCom(m_platform.context);
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

private:
    const DirectXPlatform& m_platform;
    bool m_initialised;
};

// Reads the three version properties from the system information container.
bool ReadDiagnosticProperties(const DirectXPlatform& platform, DiagnosticObject container, uint32_t* major,
                              uint32_t* minor, char* letter) {
    DiagnosticValue value;
    bool majorRead = false;
    bool minorRead = false;
    bool letterRead = false;
    // Each output is written as soon as its property is read, even if a later read fails; the
    // caller's fallback then overwrites all three.
    if (Succeeded(platform.GetProperty(platform.context, container, u"dwDirectXVersionMajor", &value)) &&
        value.type == kVariantUi4) {
        if (major != nullptr) *major = value.number;
        majorRead = true;
    }
    // Reset before each read, so a type or text left from the previous property cannot be taken
    // for this one.
    value = DiagnosticValue{};
    if (Succeeded(platform.GetProperty(platform.context, container, u"dwDirectXVersionMinor", &value)) &&
        value.type == kVariantUi4) {
        if (minor != nullptr) *minor = value.number;
        minorRead = true;
    }
    value = DiagnosticValue{};
    if (Succeeded(platform.GetProperty(platform.context, container, u"szDirectXVersionLetter", &value)) &&
        value.type == kVariantBstr && value.textLength != 0) {
        if (letter != nullptr) *letter = value.ansiText[0];
        letterRead = true;
    }
    return majorRead && minorRead && letterRead;
}

// The diagnostic answer stands only when "d3dx9_31.dll" has readable version
// information; its version number itself does not matter.
bool DiagnosticAnswerStands(const DirectXPlatform& platform) {
    char directory[kSystemDirectorySize];
    if (!ReadSystemDirectory(platform, directory)) return false;
    uint64_t version = 0;
    return Succeeded(ReadSystemFileVersion(platform, directory, "d3dx9_31.dll", &version));
}

}  // namespace

HResult ProbeDirectXVersion(const DirectXPlatform& platform, uint32_t* packed, char* text, int32_t capacity) {
    // Outputs are cleared first, so a failure leaves 0 and an empty text.
    if (packed != nullptr) *packed = 0;
    if (text != nullptr && capacity > 0) text[0] = '\0';

    uint32_t major = 0;
    uint32_t minor = 0;
    char letter = kNoVersionLetter;
    // When d3dx9_31.dll is unreadable the diagnostic answer is dropped, and the file table then
    // overwrites all three values.
    const bool fromDiagnostic =
        Succeeded(QueryDiagnosticVersion(platform, &major, &minor, &letter)) && DiagnosticAnswerStands(platform);
    // ProbeFileVersionTable returns kResultOk on every path and stores 0.0 when it finds nothing,
    // so the probe still succeeds in that case.
    if (!fromDiagnostic && !Succeeded(ProbeFileVersionTable(platform, &major, &minor, &letter))) return kResultFail;

    // Lowered before packing and printing, so 'C' and 'c' give the same result.
    letter = LowerAscii(letter);
    if (packed != nullptr) *packed = PackDirectXVersion(major, minor, letter);
    if (text != nullptr && capacity > 0) {
        const size_t size = static_cast<size_t>(capacity);
        const int printedMajor = static_cast<int>(major);
        const int printedMinor = static_cast<int>(minor);
        // Example: 9, 0 and 'c' print "9.0c", while 9 and 0 with no letter print "9.0". Text
        // longer than the capacity is cut.
        if (letter == kNoVersionLetter) {
            BoundedFormat(text, size, "%d.%d", printedMajor, printedMinor);
        } else {
            BoundedFormat(text, size, "%d.%d%c", printedMajor, printedMinor, letter);
        }
    }
    return kResultOk;
}

HResult QueryDiagnosticVersion(const DirectXPlatform& platform, uint32_t* major, uint32_t* minor, char* letter) {
    // Declared first, so COM ends only after every diagnostic object below has been released.
    const ComSession com(platform);
    // Declared before the containers, so released after them.
    DiagnosticHold provider(platform);
    if (!provider.Keep(platform.CreateProvider(platform.context, provider.Slot()))) return kResultFail;

    const DiagnosticInitRecord record{16, 111, 0, nullptr};
    if (!Succeeded(platform.InitializeProvider(platform.context, provider.Get(), &record))) return kResultFail;

    DiagnosticHold root(platform);
    // Each failure returns at once, and the holders already filled are released on the way out:
    // child, then root, then provider.
    if (!root.Keep(platform.GetRootContainer(platform.context, provider.Get(), root.Slot()))) return kResultFail;

    DiagnosticHold child(platform);
    if (!child.Keep(platform.GetChildContainer(platform.context, root.Get(), u"DxDiag_SystemInfo", child.Slot())))
        return kResultFail;

    return ReadDiagnosticProperties(platform, child.Get(), major, minor, letter) ? kResultOk : kResultFail;
}

HResult ProbeFileVersionTable(const DirectXPlatform& platform, uint32_t* major, uint32_t* minor, char* letter) {
    char directory[kSystemDirectorySize];
    // Without a system folder no file can be read, so the answer is 0.0 with no letter, and the
    // result is still kResultOk.
    if (!ReadSystemDirectory(platform, directory)) {
        StoreTriple(major, minor, letter, 0, 0, kNoVersionLetter);
        return kResultOk;
    }

    bool hit = false;
    for (size_t first = 0; first < kVersionRowCount;) {
        // end moves past every following row for the same file, so each run of rows costs one
        // version read. ddraw.dll forms several separate runs and is read once per run.
        size_t end = first + 1;
        while (end < kVersionRowCount && SameFile(kVersionRows[end], kVersionRows[first])) ++end;
        uint64_t version = 0;
        // A file whose version cannot be read skips its whole run.
        if (Succeeded(ReadSystemFileVersion(platform, directory, kVersionRows[first].file, &version))) {
            for (size_t i = first; i < end; ++i) {
                const VersionRow& row = kVersionRows[i];
                if (!RowHits(row, version)) continue;
                // There is no break: later rows in the run may also hit and overwrite this result
                // with a higher version.
                StoreTriple(major, minor, letter, row.major, row.minor, row.letter);
                hit = true;
            }
        }
        first = end;
    }

    // Any readable "d3d9.dll" means 9.0, and never a lettered one.
    uint64_t version = 0;
    // Checked last, so a readable d3d9.dll replaces any table result; otherwise a search with no
    // hit reports 0.0.
    if (Succeeded(ReadSystemFileVersion(platform, directory, "d3d9.dll", &version))) {
        StoreTriple(major, minor, letter, 9, 0, kNoVersionLetter);
    } else if (!hit) {
        StoreTriple(major, minor, letter, 0, 0, kNoVersionLetter);
    }
    return kResultOk;
}

}  // namespace kesh
