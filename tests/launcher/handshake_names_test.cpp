/*
 * Checks the names of the handshake objects and the reading of the handshake request. Each name is
 * made from the executable path, with the colon, backslashes and forward slashes turned into
 * underscores, and the object's suffix added. The request is read from a mapping: a 32-bit length,
 * then the text bytes. It matches the debugger request word with letter case ignored.
 */
#include "launcher/handshake_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/byte_cursor.h"
#include "launcher/settings.h"

using namespace kesh;

TEST(HandshakeNames, OnlyColonAndSlashesChange) {
    EXPECT_EQ("C__Games_mygame.exe(Mutex)", HandshakeObjectName("C:\\Games\\mygame.exe", "(Mutex)"));
    EXPECT_EQ("C__Games_mygame.exe(FileMap)", HandshakeObjectName("C:\\Games\\mygame.exe", "(FileMap)"));
    EXPECT_EQ("C__Games_my game.exe(Mutex)", HandshakeObjectName("C:\\Games\\my game.exe", "(Mutex)"));
    EXPECT_EQ("D__a_B_c.EXE(Mutex)", HandshakeObjectName("D:/a\\B/c.EXE", "(Mutex)"));
}

namespace {
// Builds total zeroed bytes with the stated length stored in the first four bytes and the text
// bytes after it. The stated length is allowed to disagree with the bytes actually given.
std::vector<uint8_t> Mapping(uint32_t length, const char* bytes, size_t byteCount, size_t total) {
    std::vector<uint8_t> m(total, 0);
    StoreU32(m.data(), length);
    std::memcpy(m.data() + 4, bytes, byteCount);
    return m;
}
}  // namespace

TEST(HandshakeRequest, LengthsAndLetterCase) {
    const char* word = settings::kDebuggerRequestWord;
    struct Case {
        uint32_t length;
        const char* bytes;
        size_t byteCount;
        bool matches;
    };
    const Case cases[] = {
        {7, "KESHDBG", 7, true},   {7, "keshdbg", 7, true}, {8, "KESHDBG\0", 8, true},  // a zero ends the text early
        {6, "KESHDBG", 7, false},                                                       // cut short
        {8, "KESHDBG ", 8, false},                                                      // trailing blank
        {0, "KESHDBG", 7, false},                                                       // no text
        {7, "KESHDBX", 7, false},
    };
    for (const auto& c : cases) {
        // Each mapping is 64 bytes, so zeros follow the text and the stated length alone decides
        // how much is read.
        const auto m = Mapping(c.length, c.bytes, c.byteCount, 64);
        EXPECT_EQ(c.matches, IsHandshakeRequest(ReadHandshakeText(m.data(), m.size()), word)) << c.length << c.bytes;
    }
}

TEST(HandshakeRequest, StatedLengthPastTheMappingIsCutAtItsEnd) {
    // 11 bytes: the length word and exactly the seven letters; the length says 4096.
    const auto m = Mapping(4096, "KESHDBG", 7, 11);
    // The stated 4096 is cut to the seven bytes that follow the length word in an 11-byte mapping.
    EXPECT_EQ("KESHDBG", ReadHandshakeText(m.data(), m.size()));
    EXPECT_EQ("", ReadHandshakeText(m.data(), 3));  // not even a length word
}
