// The pack tool with the tools a game maker uses around it: a game built with
// its own icon and version details, read back with icoutils' wrestool; a game
// signed with osslsigncode and a certificate made here with openssl, checked
// by osslsigncode verify and by keshpack's verify, list and extract.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pack/pack_format.h"
#include "pack/tool/pack_writer.h"
#include "tests/image/image_test_support.h"
#include "tests/tools/icon_builder.h"
#include "tests/tools/keshpack_tool_run.h"
#include "tests/tools/pe_builder.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/commands/commands.h"

namespace kesh::keshpack {
namespace {

namespace fs = std::filesystem;

// Folder is a ToolFolder under the test's own name, with two additions: reading a file back as
// text, and running a system program. Each Run writes over out.txt and err.txt, so their text has
// to be read before the next Run.
class Folder : public ToolFolder {
public:
    Folder() : ToolFolder("keshpack_signing_test") {}

    std::string Text(const std::string& name) const {
        const std::vector<uint8_t> b = Read(name);
        return std::string(b.begin(), b.end());
    }

    // A program of the system, its output in out.txt and err.txt; its exit code.
    int Run(const std::string& command) const {
        // The command goes through the shell. Its stdout and stderr are sent to out.txt and
        // err.txt, whose paths are put in single quotes so that spaces in the folder path stay
        // within one word.
        const int status = std::system((command + " >'" + Path("out.txt") + "' 2>'" + Path("err.txt") + "'").c_str());
        // Only a normal exit gives its exit code. Anything else gives -1, which no check for 0
        // accepts.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Used for every path put into a shell command, as Run does with its own output paths.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A launcher as it is linked: resources last, its own icon group 101 and version details.
std::vector<uint8_t> Launcher() {
    std::vector<Resource> resources;
    const std::vector<uint8_t> group = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 1, 0};
    // The launcher's own icon image 1, group 101 and version 1 all use language 1033. The branding
    // test expects group 101 and version 1 under that same language after a build.
    resources.push_back(
        {ResourceName::Number(kResourceIcon), ResourceName::Number(1), 1033, 0, test::MakeIconBitmap(16)});
    resources.push_back({ResourceName::Number(kResourceGroupIcon), ResourceName::Number(101), 1033, 0, group});
    resources.push_back({ResourceName::Number(kResourceVersion), ResourceName::Number(1), 1033, 0,
                         WriteVersionResource({{"ProductName", "Kesh launcher"}, {"FileVersion", "1.0.0.0"}})});
    // The resources are put last in the made program, as the comment on Launcher says.
    return test::MakeProgram(resources);
}

// The game's folder, its built exe and the build arguments. They are kept so that a later build
// can reuse them: build[4] is the image path and build[8] is the orvelcore.dll= library argument.
struct Game {
    Folder folder;
    std::string exe;
    std::vector<std::string> build;
};

// Writes the launcher, image, readme and DLL into the game's folder, then runs build with `extra`
// after the fixed arguments. A test that needs different inputs passes its own launcher.
void BuildGame(Game& g, const std::vector<std::string>& extra, const std::vector<uint8_t>& launcher = Launcher()) {
    g.exe = g.folder.Path("game.exe");
    g.build = {"build",
               "--launcher",
               g.folder.Write("launcher.exe", launcher),
               "--image",
               g.folder.Write("program.dat", image::test::FullProgram().Write()),
               "--output",
               g.exe,
               g.folder.Write("readme.txt", Bytes("read me")),
               "orvelcore.dll=" + g.folder.Write("core.dll", test::MakeDll({"?Cls@@YAXXZ"}))};
    g.build.insert(g.build.end(), extra.begin(), extra.end());
    const ToolRun run = Keshpack(g.build);
    // A failing ASSERT here returns only from BuildGame, so each caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(run.code, kExitOk) << run.err;
}

// UTF-16 text as it lies in a version resource.
std::string Utf16(const std::string& ascii) {
    std::string out;
    // Each character is followed by a zero byte, so "Ab" becomes 'A',0,'b',0. This matches only
    // ASCII text.
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

TEST(KeshpackBranding, IconAndVersionDetailsReadBackWithWrestool) {
    Game g;
    // Three sizes give three icon images. The count of 3 checked below shows that the launcher's
    // own image 1 was not kept next to them.
    const std::vector<uint8_t> icon = test::MakeIconFile({16, 32, 48});
    ASSERT_NO_FATAL_FAILURE(BuildGame(
        g, {"--icon", g.folder.Write("game.ico", icon), "--detail", "ProductName=Moon Rover", "--detail",
            "FileVersion=2.3.4.5", "--detail", "CompanyName=Orbit Works", "--detail", "FileDescription=A rover game"}));

    ASSERT_EQ(g.folder.Run("wrestool -l " + Quoted(g.exe)), 0) << g.folder.Text("err.txt");
    const std::string listed = g.folder.Text("out.txt");
    std::istringstream lines(listed);
    std::string line;
    size_t images = 0, groups = 0, versions = 0;
    while (std::getline(lines, line)) {
        // The space after 3 keeps a longer type number that starts with 3 from being counted.
        images += Contains(line, "--type=3 ") ? 1 : 0;
        groups += Contains(line, "--type=14 --name=101 --language=1033") ? 1 : 0;
        versions += Contains(line, "--type=16 --name=1 --language=1033") ? 1 : 0;
    }
    EXPECT_EQ(images, 3u) << listed << "the launcher's image was only its group 101's";
    EXPECT_EQ(groups, 1u) << listed;
    EXPECT_EQ(versions, 1u) << listed;

    // wrestool puts the group and its images together into an .ico again: the game maker's file.
    ASSERT_EQ(
        g.folder.Run("wrestool -x --type=14 --name=101 -o " + Quoted(g.folder.Path("back.ico")) + " " + Quoted(g.exe)),
        0)
        << g.folder.Text("err.txt");
    // (wrestool writes as many zero bytes again as the group resource has after the file; seen with the
    // launcher's own icon as windres made it, too.)
    const std::vector<uint8_t> back = g.folder.Read("back.ico");
    // The extracted .ico must start with the given icon file byte for byte, and any bytes after it
    // must be zero, as the note above says.
    ASSERT_GE(back.size(), icon.size());
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + icon.size(), back.end(), [](uint8_t b) { return b == 0; }));
    // With --raw and no -o, wrestool writes the version resource's bytes to stdout, and so into
    // out.txt.
    ASSERT_EQ(g.folder.Run("wrestool -x --raw --type=16 " + Quoted(g.exe)), 0) << g.folder.Text("err.txt");
    const std::string version = g.folder.Text("out.txt");
    for (const char* text : {"ProductName", "Moon Rover", "FileVersion", "2.3.4.5", "CompanyName", "Orbit Works",
                             "FileDescription", "A rover game", "OriginalFilename", "game.exe"}) {
        EXPECT_TRUE(Contains(version, Utf16(text))) << text;
    }
    // The launcher's ProductName is replaced, not kept beside the new one.
    EXPECT_FALSE(Contains(version, Utf16("Kesh launcher")));

    // The pack follows the branded launcher and reads as before.
    const ToolRun list = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    // 7 is the size of "read me".
    EXPECT_TRUE(Contains(list.out, "7  readme.txt")) << list.out;
    const std::vector<uint8_t> exe = g.folder.Read("game.exe");
    pack::Trailer trailer;
    ASSERT_EQ(pack::ReadTrailer(exe.data(), exe.size(), trailer), pack::Result::Ok);
    // The bytes before trailer.packOffset are the launcher as build left it. They must equal
    // BrandLauncher applied to the same launcher, icon and details, plus OriginalFilename.
    const std::vector<uint8_t> launcher(exe.begin(), exe.begin() + trailer.packOffset);
    EXPECT_EQ(launcher, BrandLauncher(Launcher(), ReadIconFile(icon),
                                      {{"ProductName", "Moon Rover"},
                                       {"FileVersion", "2.3.4.5"},
                                       {"CompanyName", "Orbit Works"},
                                       {"FileDescription", "A rover game"},
                                       {"OriginalFilename", "game.exe"}}));
}

TEST(KeshpackBranding, RefusalsSayWhatIsWrong) {
    Folder f;
    const std::string image = f.Write("p.dat", image::test::FullProgram().Write());
    const std::string launcher = f.Write("launcher.exe", Launcher());
    std::vector<uint8_t> withPack = Launcher();
    // The 20 zero bytes after the launcher's last section are data that branding cannot place,
    // which the second case expects to be refused.
    withPack.insert(withPack.end(), 20, 0);
    const std::string packed = f.Write("packed.exe", withPack);
    const std::string notIcon = f.Write("bad.ico", Bytes("GIF89a"));
    const std::string icon = f.Write("good.ico", test::MakeIconFile({16}));
    const std::string core = "orvelcore.dll=" + f.Write("core.dll", test::MakeDll({"?Cls@@YAXXZ"}));
    // The output defaults to o.exe. The --external case gives o.pck, because for it an .exe output
    // would be its own refusal.
    const struct {
        std::vector<std::string> extra;
        const char* words;
        const char* output = "o.exe";
    } cases[] = {
        {{"--launcher", launcher, "--icon", notIcon}, "bad.ico\": not an icon file (.ico): it is a GIF image"},
        {{"--launcher", packed, "--icon", icon}, "bytes follow that section"},
        {{"--launcher", launcher, "--detail", "Colour=red"}, "--detail takes NAME=VALUE"},
        {{"--external", "--detail", "ProductName=x"},
         "--external with an output named GAME.pck writes the pack alone",
         "o.pck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // Every case must end with a usage exit and words naming the problem, and must leave no
        // output file behind.
        const std::string out = f.Path(c.output);
        std::vector<std::string> args = {"build", "--image", image, "--output", out, core};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = Keshpack(args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_TRUE(Contains(run.err, c.words)) << run.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing is written on a refusal";
    }
}

// A certificate of our own, made for this test only.
void MakeCertificate(const Folder& f) {
    // -nodes leaves the key unencrypted so that osslsigncode needs no passphrase. The certificate
    // signs itself and is later given to verify as its own trusted root.
    ASSERT_EQ(f.Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Kesh Test Signer' -keyout " +
                    Quoted(f.Path("key.pem")) + " -out " + Quoted(f.Path("cert.pem"))),
              0)
        << f.Text("err.txt");
}

int Sign(const Folder& f, const std::string& in, const std::string& out) {
    // Returns osslsigncode's exit code. -n gives the signed program's name.
    return f.Run("osslsigncode sign -certs " + Quoted(f.Path("cert.pem")) + " -key " + Quoted(f.Path("key.pem")) +
                 " -n 'Moon Rover' -in " + Quoted(in) + " -out " + Quoted(out));
}

TEST(KeshpackSigning, ASignedGameVerifiesAndItsPackIsFoundInsideTheSignedRange) {
    Game g;
    ASSERT_NO_FATAL_FAILURE(BuildGame(
        g, {"--icon", g.folder.Write("game.ico", test::MakeIconFile({32})), "--detail", "ProductName=Moon Rover"}));
    ASSERT_NO_FATAL_FAILURE(MakeCertificate(g.folder));
    const std::string signedExe = g.folder.Path("signed.exe");
    ASSERT_EQ(Sign(g.folder, g.exe, signedExe), 0) << g.folder.Text("err.txt");

    // The signature against the certificate given as the trusted root: the
    // file's digest recomputed, the signed digest, the signer's chain.
    ASSERT_EQ(
        g.folder.Run("osslsigncode verify -CAfile " + Quoted(g.folder.Path("cert.pem")) + " -in " + Quoted(signedExe)),
        0)
        << g.folder.Text("out.txt") << g.folder.Text("err.txt");
    const std::string verified = g.folder.Text("out.txt");
    EXPECT_TRUE(Contains(verified, "Signature verification: ok")) << verified;
    const size_t current = verified.find("Current message digest    : ");
    const size_t calculated = verified.find("Calculated message digest : ");
    ASSERT_NE(current, std::string::npos);
    ASSERT_NE(calculated, std::string::npos);
    // 28 is the length of each label, "Current message digest    : " and "Calculated message
    // digest : ". The 64 characters after it are the digest in hex. Equal digests mean the file is
    // unchanged since it was signed.
    EXPECT_EQ(verified.substr(current + 28, 64), verified.substr(calculated + 28, 64));

    const size_t unsignedSize = g.folder.Read("game.exe").size();
    const ToolRun verify = Keshpack({"verify", signedExe});
    EXPECT_EQ(verify.code, kExitOk) << verify.err;
    EXPECT_TRUE(Contains(verify.out, signedExe + ": no problems found")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "signature: signed, a certificate table of ")) << verify.out;
    // osslsigncode pads the file to a multiple of 8 before the certificate table. An unsigned size
    // of 10003 gives the offset (10003+7)/8*8 = 10008 and (8-3)%8 = 5 padding bytes. The outer %8
    // makes a size that is already a multiple of 8 give 0 rather than 8.
    EXPECT_TRUE(Contains(verify.out, "at offset " + std::to_string((unsignedSize + 7) / 8 * 8))) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "the pack and its trailer lie inside the signed range (" +
                                         std::to_string((8 - unsignedSize % 8) % 8) + " padding bytes"))
        << verify.out;

    const ToolRun unsignedVerify = Keshpack({"verify", g.exe});
    EXPECT_EQ(unsignedVerify.code, kExitOk) << unsignedVerify.err;
    EXPECT_TRUE(Contains(unsignedVerify.out, "signature: not signed")) << unsignedVerify.out;
    // The same image and library built with --external, so game.pck holds the pack with no program
    // in front of it.
    ASSERT_EQ(
        Keshpack({"build", "--image", g.build[4], "--output", g.folder.Path("game.pck"), "--external", g.build[8]})
            .code,
        kExitOk);
    const ToolRun packVerify = Keshpack({"verify", g.folder.Path("game.pck")});
    EXPECT_EQ(packVerify.code, kExitOk) << packVerify.err;
    EXPECT_FALSE(Contains(packVerify.out, "signature"))
        << "a pack file alone is no program to sign: " << packVerify.out;

    const ToolRun list = Keshpack({"list", signedExe}), unsignedList = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << list.err;
    // Both lists are compared from their first colon on, so the text before it is left out of the
    // comparison. The entries of the signed game must match those of the unsigned one.
    EXPECT_EQ(list.out.substr(list.out.find(':')), unsignedList.out.substr(unsignedList.out.find(':')));
    const ToolRun extract = Keshpack({"extract", signedExe, "--to", g.folder.Path("out")});
    EXPECT_EQ(extract.code, kExitOk) << extract.err;
    EXPECT_EQ(g.folder.Read("out/readme.txt"), Bytes("read me"));
    // _virtual.dat comes back as the exact image given to build.
    EXPECT_EQ(g.folder.Read("out/_virtual.dat"), image::test::FullProgram().Write());
}

// Signing the launcher and appending the pack afterwards leaves the pack
// outside what the signature covers. build refuses a signed launcher, whose
// resources it cannot name the game in; verify finds such a game made
// another way (the pack appended by hand), and says how to do it instead.
TEST(KeshpackSigning, APackAppendedAfterSigningIsAProblem) {
    Folder f;
    ASSERT_NO_FATAL_FAILURE(MakeCertificate(f));
    // The launcher is signed on its own, before any pack exists.
    ASSERT_EQ(Sign(f, f.Write("launcher.exe", Launcher()), f.Path("signed_launcher.exe")), 0) << f.Text("err.txt");
    const std::vector<uint8_t> signedLauncher = f.Read("signed_launcher.exe");
    Game refused;
    refused.exe = refused.folder.Path("game.exe");
    const ToolRun build =
        Keshpack({"build", "--launcher", refused.folder.Write("launcher.exe", signedLauncher), "--image",
                  refused.folder.Write("program.dat", image::test::FullProgram().Write()), "--output", refused.exe,
                  "orvelcore.dll=" + refused.folder.Write("core.dll", test::MakeDll({"?Cls@@YAXXZ"}))});
    // A signed launcher given to build is refused with a usage exit, and no game.exe is made.
    EXPECT_EQ(build.code, kExitUsage);
    EXPECT_TRUE(Contains(build.err, "is signed: its signature cannot cover the pack that build appends")) << build.err;
    EXPECT_FALSE(fs::exists(fs::u8path(refused.exe)));

    Game g;
    ASSERT_NO_FATAL_FAILURE(BuildGame(g, {}));
    std::vector<uint8_t> game = g.folder.Read("game.exe");
    pack::Trailer trailer;
    ASSERT_EQ(pack::ReadTrailer(game.data(), game.size(), trailer), pack::Result::Ok);
    std::vector<uint8_t> appended = signedLauncher;
    // The pack and its trailer, taken from the built game, are put after the signed launcher's
    // certificate table.
    appended.insert(appended.end(), game.begin() + trailer.packOffset, game.end());
    const uint32_t offset = static_cast<uint32_t>(signedLauncher.size());
    // The last four bytes are overwritten with the signed launcher's size, low byte first, so the
    // trailer points to where the pack now starts. A size of 0x1A2B3C gives 3C 2B 1A 00.
    for (size_t i = 0; i < 4; ++i) appended[appended.size() - 4 + i] = static_cast<uint8_t>(offset >> (8 * i));
    g.folder.Write("game.exe", appended);
    const ToolRun verify = Keshpack({"verify", g.exe});
    // verify reports the bytes past the certificate table as a problem. list must still succeed,
    // because the pack itself is whole.
    EXPECT_EQ(verify.code, kExitProblems);
    EXPECT_TRUE(Contains(verify.err, "problem: the certificate table does not end the file: the ")) << verify.err;
    EXPECT_TRUE(Contains(verify.err, "are not covered by the signature; sign the game after build")) << verify.err;
    const ToolRun list = Keshpack({"list", g.exe});
    EXPECT_EQ(list.code, kExitOk) << "the pack itself is whole: " << list.err;
}

}  // namespace
}  // namespace kesh::keshpack
