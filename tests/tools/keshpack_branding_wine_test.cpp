// A game branded by keshpack.exe, read back the way Windows and the game read
// it: icon group 101 and its images through FindResource and LoadImage, the
// version details through GetFileVersionInfo and VerQueryValue; then the game
// runs, its core library loading icon group 101 from the game's own module.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/printing_program.h"
#include "tests/e2e/e2e_support_win32.h"
#include "tests/tools/icon_builder.h"

namespace {

using namespace kesh;
using namespace kesh::e2e;

// Wraps a path in double quotes, so that one with a space, such as "Moon Rover.exe", reaches
// keshpack.exe as a single argument. Nothing inside the path is escaped.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// keshpack.exe with the arguments; its exit code, its error output in err.
DWORD Keshpack(const Scratch& s, const std::string& arguments, std::string& err) {
    // The handle is made inheritable, and CreateProcessA below passes TRUE for inheritance, so
    // keshpack.exe can write to this file through its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string errPath = s.root + "\\keshpack_err.txt";
    // Standard output and standard error share one file, so err holds both streams. CREATE_ALWAYS
    // truncates it, so each call reads only its own run's output.
    HANDLE errFile = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = errFile;
    startup.hStdError = errFile;
    // keshpack.exe is looked for in a bin folder reached through ".." from the test program's
    // folder.
    std::string commandLine = Quoted(testkit::ThisProgramFolder() + "..\\bin\\keshpack.exe") + " " + arguments;
    PROCESS_INFORMATION process{};
    // Starting at 0xFFFFFFFF means a process that could not be started returns a code that no
    // ASSERT_EQ(…, 0u) accepts.
    DWORD code = 0xFFFFFFFF;
    // CreateProcessA may write into the command-line buffer, so it gets the string's own writable
    // characters rather than c_str().
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        // The wait has no limit. The file is read only after the child has ended and this side's
        // handle is closed, so everything the child wrote is in it.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(errFile);
    // Whatever the run wrote, or nothing if the process never started, becomes err byte for byte.
    const std::vector<uint8_t> text = ReadBytes(errPath);
    err.assign(text.begin(), text.end());
    return code;
}

// Copies a resource's bytes out of a module, which may be one loaded as a data file. The result is
// empty when the resource is not found or cannot be locked, so callers can compare the result or
// test it for emptiness.
std::vector<uint8_t> ResourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    // The copy is taken before the module is freed, so callers may call FreeLibrary right after.
    return bytes ? std::vector<uint8_t>(bytes, bytes + SizeofResource(module, found)) : std::vector<uint8_t>{};
}

// Reads one string value from the string table keyed 040904B0 of a version block. Values stored
// under any other language key read as absent. An absent value gives "(none)", so tests can assert
// that a detail is missing. The value is read up to its first NUL.
std::string VersionString(const std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return "(none)";
    }
    return std::string(value);
}

// The version details of a file as Windows' own calls read them; empty when it has none.
std::vector<char> VersionInfo(const std::string& path) {
    // GetFileVersionInfoSizeA sets this to zero and nothing reads it.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> info(size);
    // A file with no version resource gives size 0; both that and a failed read give an empty
    // vector.
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data())) return {};
    return info;
}

// Returns the fixed part (the root block "\\") of a version block, or a zeroed struct when the
// block is empty or has no root. Two files without version details therefore compare equal here.
VS_FIXEDFILEINFO FixedInfo(const std::vector<char>& info) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (info.empty() || !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return {};
    return *fixed;
}

std::vector<uint8_t> Program() { return testkit::PrintingProgram("Branded", "hello from the branded game", 10); }

TEST(KeshpackBranding, IconAndVersionAsWindowsReadsThemAndTheGameRuns) {
    // Scratch supplies the folders these tests use: root for inputs, game for the output, log, and
    // temp, which must be empty after a run.
    Scratch s("branding");
    // Three sizes. Each image stored in the game is later compared byte for byte with
    // MakeIconBitmap of its size, so keshpack must store the images unchanged.
    const std::vector<uint8_t> icon = keshpack::test::MakeIconFile({16, 32, 48});
    const std::string iconPath = s.root + "\\game.ico", imagePath = s.root + "\\program.dat";
    ASSERT_TRUE(WriteBytes(iconPath, icon));
    ASSERT_TRUE(WriteBytes(imagePath, Program()));
    const std::string exe = s.game + "\\Moon Rover.exe";
    std::string err;
    ASSERT_EQ(Keshpack(s,
                       "build --launcher " + Quoted(LauncherPath()) + " --image " + Quoted(imagePath) + " --output " +
                           Quoted(exe) + " --icon " + Quoted(iconPath) +
                           " --detail \"ProductName=Moon Rover\" --detail FileVersion=2.3.4.5"
                           " --detail \"CompanyName=Orbit Works\" --detail \"FileDescription=A rover game\" " +
                           Quoted("orvelcore.dll=" + StandInPath("standin_core")),
                       err),
              0u)
        << err;

    // Loading as a data file maps the resources without running any of the game's code.
    HMODULE game = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(game, nullptr) << GetLastError();
    // Icon group 101, read as type 14 (RT_GROUP_ICON), the directory Windows uses to pick among
    // the images.
    const std::vector<uint8_t> group = ResourceBytes(game, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(14));
    // A 6-byte header plus one 14-byte entry per image: 6 + 3 × 14 = 48 bytes for the three sizes.
    ASSERT_EQ(group.size(), 6u + 3 * 14);
    // The system's own choice among the group's images finds each of the game maker's.
    for (const int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        // Windows' own choice of the best image for the asked size. TRUE asks for an icon, not a
        // cursor. It returns the id of an RT_ICON resource, or 0 when none fits.
        const int id = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data()), TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0);
        // The chosen RT_ICON resource (type 3) must hold exactly the bitmap the .ico gave for that
        // size, so each id leads to the right image.
        EXPECT_EQ(ResourceBytes(game, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3)),
                  keshpack::test::MakeIconBitmap(static_cast<uint32_t>(size)));
        // LoadImageA goes through group 101 again, on its own path, and must build an HICON whose
        // colour bitmap is size × size.
        HICON loaded = static_cast<HICON>(LoadImageA(game, MAKEINTRESOURCEA(101), IMAGE_ICON, size, size, 0));
        ASSERT_NE(loaded, nullptr) << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(loaded, &info));
        BITMAP bitmap{};
        GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        // GetIconInfo hands back new bitmaps that the caller must delete, in addition to
        // destroying the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(loaded);
    }
    FreeLibrary(game);

    // Read directly rather than through VersionInfo, so that a failure is reported together with
    // GetLastError.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_NE(size, 0u) << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength));
    // This is the fixed signature that every VS_FIXEDFILEINFO carries.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The high word holds the first number and the low word the second: 2.3 becomes 0x00020003,
    // and 4.5 becomes 0x00040005 in the LS half.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020003u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00040005u);
    EXPECT_EQ(VersionString(info, "ProductName"), "Moon Rover");
    EXPECT_EQ(VersionString(info, "FileVersion"), "2.3.4.5");
    EXPECT_EQ(VersionString(info, "CompanyName"), "Orbit Works");
    EXPECT_EQ(VersionString(info, "FileDescription"), "A rover game");
    // The launcher's own InternalName is not carried over into the game's version details.
    EXPECT_EQ(VersionString(info, "InternalName"), "(none)") << "the launcher's details are gone";
    EXPECT_EQ(VersionString(info, "OriginalFilename"), "Moon Rover.exe") << "not given: the game's own name";

    // The extra option pair keyed to orvelcore.dll, with the value "exe", makes the run log the
    // icon handle on its PassDLLs line. That handle is what the check below inspects.
    const auto run = RunAndReadBoxes(GameOptions(s, exe, "", "", {{"KESH_STANDIN_ICONMODULE:orvelcore.dll", "exe"}}));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    const auto log = ReadLines(s.log);
    EXPECT_TRUE(AnyLineContains(log, "StandInPrint text='hello from the branded game' line=10"));
    // LineIndex returns npos when no line matches, and the assertion guards log[passDlls] against
    // that.
    const size_t passDlls = LineIndex(log, "PassDLLs");
    ASSERT_NE(passDlls, std::string::npos);
    // Only the PassDLLs line is examined, so a zero icon handle logged on any other line does not
    // fail the test.
    EXPECT_FALSE(AnyLineContains({log[passDlls]}, "icon=0x00000000")) << log[passDlls];
    // An empty temp folder shows that the run left no files behind.
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

// A game built without details is named after its file, not after the
// launcher, in what the file manager shows: its product name and description
// are the file's name, its original file name the file's; the launcher's
// other details are gone, its file version stays. The game runs.
TEST(KeshpackBranding, AnUnbrandedGameIsNamedAfterItsFile) {
    Scratch s("unbranded");
    const std::string imagePath = s.root + "\\program.dat";
    ASSERT_TRUE(WriteBytes(imagePath, Program()));
    const std::string exe = s.game + "\\Moon Rover.exe";
    std::string err;
    ASSERT_EQ(Keshpack(s,
                       "build --launcher " + Quoted(LauncherPath()) + " --image " + Quoted(imagePath) + " --output " +
                           Quoted(exe) + " " + Quoted("orvelcore.dll=" + StandInPath("standin_core")),
                       err),
              0u)
        << err;
    // Both the game and the launcher it was built from are read, so each value the game keeps or
    // replaces can be compared against the source.
    const std::vector<char> info = VersionInfo(exe), launcher = VersionInfo(LauncherPath());
    ASSERT_FALSE(info.empty()) << GetLastError();
    ASSERT_FALSE(launcher.empty()) << GetLastError();
    // The launcher's ProductName differs from the game's, so the check on the next line cannot
    // pass merely because the value was copied.
    EXPECT_EQ(VersionString(launcher, "ProductName"), "Kesh launcher") << "the launcher names itself";
    EXPECT_EQ(VersionString(info, "ProductName"), "Moon Rover");
    EXPECT_EQ(VersionString(info, "FileDescription"), "Moon Rover");
    EXPECT_EQ(VersionString(info, "OriginalFilename"), "Moon Rover.exe");
    EXPECT_EQ(VersionString(info, "InternalName"), "(none)") << "the launcher's details are gone";
    // The file version is the one detail kept from the launcher: both its string form and the two
    // fixed 32-bit halves must match.
    EXPECT_EQ(VersionString(info, "FileVersion"), VersionString(launcher, "FileVersion"));
    EXPECT_EQ(FixedInfo(info).dwFileVersionMS, FixedInfo(launcher).dwFileVersionMS);
    EXPECT_EQ(FixedInfo(info).dwFileVersionLS, FixedInfo(launcher).dwFileVersionLS);

    // No extra option pairs are given here, unlike the branded run.
    const auto run = RunAndReadBoxes(GameOptions(s, exe, "", "", {}));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='hello from the branded game' line=10"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

// The run level a program's manifest asks for, as Windows' activation
// context reads it from the file; ACTCTX_RUN_LEVEL_UNSPECIFIED without one.
DWORD ManifestRunLevel(const std::string& exe) {
    // Asks Windows to build an activation context from manifest resource 1 of the file, the way it
    // does when starting the program.
    ACTCTXA context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = exe.c_str();
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE activation = CreateActCtxA(&context);
    // A file without such a manifest fails here and reads as unspecified, never as asInvoker.
    if (activation == INVALID_HANDLE_VALUE) return static_cast<DWORD>(ACTCTX_RUN_LEVEL_UNSPECIFIED);
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    SIZE_T written = 0;
    // Flags 0 with no subinstance query the context handle itself. written receives the number of
    // bytes filled.
    const BOOL read =
        QueryActCtxW(0, activation, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &written);
    // The context is released before either result is returned.
    ReleaseActCtx(activation);
    return read ? static_cast<DWORD>(level.RunLevel) : static_cast<DWORD>(ACTCTX_RUN_LEVEL_UNSPECIFIED);
}

// A game whose name Windows takes for an installer's: keshpack.exe warns of
// it, and with --as-invoker the game carries a manifest (resource 1 of type
// RT_MANIFEST) that Windows reads as asInvoker; the game runs.
TEST(KeshpackBranding, AsInvokerPutsAManifestThatWindowsReadsAndTheGameRuns) {
    Scratch s("as_invoker");
    const std::string imagePath = s.root + "\\program.dat";
    // The word "Patchwork" holds "patch", one of the words Windows treats as marking an installer.
    ASSERT_TRUE(WriteBytes(imagePath, testkit::PrintingProgram("Patchwork", "hello from patchwork", 10)));
    const std::string exe = s.game + "\\Patchwork Quest.exe";
    const std::string build = "build --launcher " + Quoted(LauncherPath()) + " --image " + Quoted(imagePath) +
                              " --output " + Quoted(exe) + " " + Quoted("orvelcore.dll=" + StandInPath("standin_core"));
    std::string err;
    // A warning alone does not change the exit code: the build still returns 0.
    ASSERT_EQ(Keshpack(s, build, err), 0u) << err;
    EXPECT_NE(err.find("the file name \"Patchwork Quest.exe\" holds \"patch\": Windows takes a program so named "
                       "for an installer"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("give --as-invoker"), std::string::npos) << err;
    HMODULE plain = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(plain, nullptr) << GetLastError();
    // Type 24 is RT_MANIFEST. Without --as-invoker, the game carries no manifest.
    EXPECT_EQ(FindResourceA(plain, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr) << "no manifest by default";
    FreeLibrary(plain);
    // The check is only that the level is not asInvoker, whatever Windows reports for a file
    // without a manifest.
    EXPECT_NE(ManifestRunLevel(exe), static_cast<DWORD>(ACTCTX_RUN_LEVEL_AS_INVOKER));

    // The same output is built again, with --as-invoker appended. Keshpack replaces err with this
    // run's output.
    ASSERT_EQ(Keshpack(s, build + " --as-invoker", err), 0u) << err;
    // Once --as-invoker is given, the installer warning is no longer printed.
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;
    HMODULE game = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(game, nullptr) << GetLastError();
    // ResourceBytes copies the bytes, so the module can be freed on the very next line.
    const std::vector<uint8_t> manifest = ResourceBytes(game, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    FreeLibrary(game);
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
        << text;
    // The same file, read through an activation context, now reports asInvoker.
    EXPECT_EQ(ManifestRunLevel(exe), static_cast<DWORD>(ACTCTX_RUN_LEVEL_AS_INVOKER));

    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    // No message boxes appeared during the run.
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='hello from patchwork' line=10"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

// --external with an output named GAME.exe: keshpack.exe writes the
// launcher there (branded) and the pack beside it as GAME.pck, and the game
// runs from the two, as a player gets them.
TEST(KeshpackBranding, AnExternalPackNamedExeRunsBesideItsLauncher) {
    Scratch s("external_exe");
    const std::string imagePath = s.root + "\\program.dat";
    ASSERT_TRUE(WriteBytes(imagePath, testkit::PrintingProgram("Outside", "hello from outside", 10)));
    const std::string exe = s.game + "\\Outside.exe";
    std::string err;
    // With --external, the output .exe is the launcher alone, and the pack is written as a
    // separate file beside it.
    ASSERT_EQ(Keshpack(s,
                       "build --external --launcher " + Quoted(LauncherPath()) + " --image " + Quoted(imagePath) +
                           " --output " + Quoted(exe) + " --detail \"ProductName=Outside Rover\" " +
                           Quoted("orvelcore.dll=" + StandInPath("standin_core")),
                       err),
              0u)
        << err;
    // The pack file takes the output's name with a .pck extension, and build reports its entry
    // count under that name.
    EXPECT_NE(err.find("Outside.pck: 2 entries, "), std::string::npos) << err;
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;
    const std::vector<uint8_t> launcher = ReadBytes(exe), pack = ReadBytes(s.game + "\\Outside.pck");
    ASSERT_FALSE(launcher.empty());
    ASSERT_FALSE(pack.empty());
    DWORD ignored = 0;
    // GetFileVersionInfoSizeA returns 0 on failure, which leaves the vector empty and makes the
    // next assertion fail.
    std::vector<char> info(GetFileVersionInfoSizeA(exe.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    // The branding goes on the launcher .exe itself, even though the pack is kept outside it.
    EXPECT_EQ(VersionString(info, "ProductName"), "Outside Rover");

    const auto run = RunAndReadBoxes(GameOptions(s, exe));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(AnyLineContains(ReadLines(s.log), "StandInPrint text='hello from outside' line=10"));
    EXPECT_TRUE(FolderEntries(s.temp).empty());
}

}  // namespace
