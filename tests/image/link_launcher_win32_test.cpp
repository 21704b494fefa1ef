// The real launcher.exe with a pack made by the pack writer, holding a
// program made by the program builder and the recording stand-ins: the whole
// link, run and teardown as a player's machine does it. Each case starts one
// launcher process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "image/exe_image_format.h"
#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "testkit/build_paths_win32.h"
#include "testkit/byte_file.h"
#include "testkit/fake_debugger_win32.h"
#include "testkit/game_run_win32.h"
#include "testkit/log_lines.h"
#include "testkit/program_builder.h"
#include "testkit/standins/standin_names.h"
#include "tests/image/counting_program.h"

namespace {

using namespace kesh;
using testkit::FindLine;
using testkit::Label;
using testkit::ProgramBuilder;

// One game: a folder with "<name>.exe" (launcher + pack), a TEMP of its own
// and the stand-ins' log.
struct Game {
    // Each case gets folders and a log of its own, named from the case.
    explicit Game(const std::string& caseName) : folders("link_launcher_" + caseName) {}

    void AddStandIn(const std::string& name, const char* standIn) {
        entries.push_back({name, testkit::ReadBytes(testkit::StandInPath(standIn))});
    }

    std::string Write(const std::string& exeName, const ProgramBuilder& program) {
        std::vector<pack::FileEntry> all{{"_virtual.dat", image::WriteImage(program.Build())}};
        all.insert(all.end(), entries.begin(), entries.end());
        exePath = folders.Executable(exeName);
        testkit::WriteGame(exePath, all, 0, 4711);
        return exePath;
    }

    testkit::LaunchOptions Options() const {
        // "-level 3" is the command line that the core's PassCmdLineHandlerPtr line must later
        // show.
        testkit::LaunchOptions options = folders.Options(exePath, "-level 3");
        for (const auto& [key, value] : behaviours) options.extraEnvironment[key] = value;
        return options;
    }

    void SetBehaviour(const std::string& library, const char* key, const std::string& value) {
        // Unlike LinkBench::SetBehaviour, the library name is not lower-cased here, so callers
        // pass it in lower case.
        behaviours[std::string(standin::kBehaviourPrefix) + key + ":" + library] = value;
    }

    std::vector<std::string> Log() const { return testkit::ReadLines(folders.log); }

    testkit::GameFolders folders;
    std::string exePath;
    std::vector<pack::FileEntry> entries;
    std::map<std::string, std::string> behaviours;
};

// A compiled program: line numbers, core calls through patched
// addresses, variables, a type-5 jump, a string by address, and a return.
ProgramBuilder CompiledProgram(bool endWithError, bool throwAtEnd) {
    ProgramBuilder p;
    p.Display(1, 640, 480, 32).Title("Space Run");
    p.AddLibrary(1, "orvelcore.dll");
    p.AddLibrary(2, "Tesk.dll");
    p.AddLibrary(3, "Plain.dll");
    const test::CountingProgram ids = test::BeginCountingProgram(p, 3);
    // The raising function sits in slot 1, the slot the core library is given below.
    const uint32_t raise = p.AddFunction(1, standin::kThrowExport);

    // Statement 15 adds the two variables; the log must show a=42 b=4242 line=15.
    p.Statement(15);
    p.Code().PushVariable(ids.fromPlugin);
    p.Code().PushVariable(ids.total);
    p.CallAndCheck(ids.add, 2);
    if (endWithError) {
        p.Statement(16);
        p.Code().PushConstant(9);
        p.CallAndCheck(ids.setError, 1);
    }
    if (throwAtEnd) {
        p.Statement(17);
        // The call raises at statement 17, so statement 18 never runs when throwAtEnd is set.
        p.CallAndCheck(raise, 0);
    }
    p.Statement(18);
    p.Code().PushString(ids.hello);
    p.CallAndCheck(ids.print, 1);
    return p;
}

TEST(Launcher, RunsACompiledProgramWithTheHostWindowValue) {
    Game game("program");
    game.AddStandIn("orvelcore.dll", "standin_core");
    game.AddStandIn("tesk.dll", "standin_plugin");
    game.AddStandIn("plain.dll", "standin_plugin");
    game.Write("Space Run.exe", CompiledProgram(false, false));
    // Tesk.dll pumps messages while it is constructed, until the text below has arrived.
    game.SetBehaviour("tesk.dll", standin::kPumpWindow, "Space Run");

    const testkit::RunningProcess running = testkit::LaunchDetached(game.Options());
    ASSERT_TRUE(running);
    bool sent = false;
    // Every 100 ms while the launcher is alive, tries to send the text until it arrives. The loop
    // also ends if the process exits first, and then sent stays false.
    while (!sent && WaitForSingleObject(running.process.get(), 100) == WAIT_TIMEOUT) {
        // The InitDisplay line must then show hostvalue=42.
        sent = testkit::SendHostWindowText("Space Run", "XXXXXXX42");
    }
    ASSERT_EQ(WaitForSingleObject(running.process.get(), 120000), WAIT_OBJECT_0);
    // Starts at 99, so a failed GetExitCodeProcess cannot read as a clean exit.
    DWORD exitCode = 99;
    GetExitCodeProcess(running.process.get(), &exitCode);
    EXPECT_TRUE(sent);
    EXPECT_EQ(exitCode, 0u);

    const std::vector<std::string> log = game.Log();
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    // Every step, in this order.
    const char* steps[] = {"orvelcore.dll load",
                           "orvelcore.dll GetGlobPtr result=",
                           "tesk.dll load",
                           "plain.dll load",
                           "orvelcore.dll PassCmdLineHandlerPtr text='-level 3'",
                           "orvelcore.dll PassDLLs",
                           "tesk.dll Constructor",
                           "tesk.dll Pumped window='Space Run' resized=1",
                           "plain.dll Constructor",
                           "orvelcore.dll InitDisplay",
                           "tesk.dll ReceiveCoreDataPtr",
                           "plain.dll ReceiveCoreDataPtr",
                           "orvelcore.dll CreateVariableSpace size=28",
                           "orvelcore.dll StandInPrint text='hello' line=11",
                           "orvelcore.dll StandInAdd a=5 b=37 line=12",
                           "plain.dll StandInValue",
                           "orvelcore.dll StandInAdd a=42 b=4242 line=15",
                           "orvelcore.dll StandInPrint text='hello' line=18",
                           "orvelcore.dll DeleteVariableSpace",
                           "orvelcore.dll CloseDisplay",
                           "plain.dll PreDestructor",
                           "tesk.dll PreDestructor",
                           "plain.dll Destructor",
                           "plain.dll unload",
                           "tesk.dll Destructor",
                           "tesk.dll unload",
                           "orvelcore.dll unload"};
    int previous = -1;
    for (const char* step : steps) {
        // Each step is searched only after the one before it. A missing step gives -1, fails, and
        // leaves previous as it was, so the steps after it are still checked in order.
        const int at = FindLine(log, step, previous + 1);
        EXPECT_GT(at, previous) << step << "\n" << all;
        if (at > previous) previous = at;
    }
    // The type-5 jump must pass over the print of 'skipped'.
    EXPECT_EQ(FindLine(log, "orvelcore.dll StandInPrint text='skipped'"), -1) << "the jump was taken";
    const int display = FindLine(log, "orvelcore.dll InitDisplay");
    ASSERT_GE(display, 0);
    EXPECT_NE(log[display].find(" hostvalue=42 "), std::string::npos) << log[display];
    EXPECT_EQ(log[display].find(" hostwindow=0x00000000 "), std::string::npos) << log[display];
    EXPECT_NE(log[display].find(" title='Space Run' "), std::string::npos) << log[display];
    EXPECT_NE(log[display].find(" flags=[2=1,3=1]"), std::string::npos) << log[display];
    // Twenty zero bytes, then 42 as 2A000000 and 4242 (0x1092) as 92100000 in little-endian, 28
    // bytes in all, the size CreateVariableSpace was given.
    const std::string variables = std::string(40, '0') + "2A000000" + "92100000";
    EXPECT_NE(FindLine(log, "orvelcore.dll DeleteVariableSpace bytes=" + variables), -1)
        << "the variables hold 42 and 4242 when the program has ended\n"
        << all;
}

TEST(Launcher, AMissingLibraryIsShownInTheErrorBox) {
    Game game("missing");
    game.AddStandIn("orvelcore.dll", "standin_core");
    ProgramBuilder p;
    p.AddLibrary(1, "orvelcore.dll");
    // MeshMD2.dll is not in the pack either, yet only Missing.dll gives an error.
    p.AddLibrary(2, "MeshMD2.dll");
    p.AddLibrary(3, "Missing.dll");
    game.Write("Missing.exe", p);

    const testkit::RunWithBoxes result = testkit::RunAndReadBoxes(game.Options(), {"Error"});
    const std::vector<testkit::SeenMessageBox>& boxes = result.boxes;
    EXPECT_TRUE(result.finished);
    // The launcher shows the box and still exits with 0.
    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_EQ(boxes.size(), 1u);
    // The message starts with the last folder searched, plugins-licensed.
    EXPECT_EQ(boxes[0].text.rfind("Could not find a DLL (..\\plugins-licensed\\Missing.dll)", 0), 0u) << boxes[0].text;
    const std::vector<std::string> log = game.Log();
    EXPECT_GE(FindLine(log, "orvelcore.dll GetGlobPtr"), 0);
    EXPECT_EQ(FindLine(log, "orvelcore.dll InitDisplay"), -1);
    // Teardown still calls CloseDisplay, although the display was never opened.
    EXPECT_GE(FindLine(log, "orvelcore.dll CloseDisplay"), 0);
}

TEST(Launcher, AThrownExceptionStillTearsDown) {
    Game game("throw");
    game.AddStandIn("orvelcore.dll", "standin_core");
    game.AddStandIn("tesk.dll", "standin_plugin");
    game.AddStandIn("plain.dll", "standin_plugin");
    game.Write("Thrower.exe", CompiledProgram(false, true));
    const testkit::LaunchResult result = testkit::LaunchAndWait(game.Options());
    EXPECT_TRUE(result.finished);
    // The throw does not change the exit code, which is 0.
    EXPECT_EQ(result.exitCode, 0u);
    const std::vector<std::string> log = game.Log();
    const int thrown = FindLine(log, "orvelcore.dll StandInThrow line=17");
    ASSERT_GE(thrown, 0);
    EXPECT_EQ(FindLine(log, "orvelcore.dll StandInPrint text='hello' line=18"), -1) << "the program ended at the throw";
    // CloseDisplay, the plug-in destructor and the core's unload must all come after the throw.
    EXPECT_GT(FindLine(log, "orvelcore.dll CloseDisplay", thrown), thrown);
    EXPECT_GT(FindLine(log, "tesk.dll Destructor", thrown), thrown);
    EXPECT_GT(FindLine(log, "orvelcore.dll unload", thrown), thrown);
}

}  // namespace
