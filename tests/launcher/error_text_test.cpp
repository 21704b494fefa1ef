/*
 * Checks two pieces of error text. The first is the runtime error line, built from a number, a
 * table of texts and a line number, and cut to the buffer. The second is the message that adds the
 * extra text stored after the path in a GlobStruct field. The extra text is added only when it
 * holds 1 to 259 characters and the path inside its 260-byte field ends in a zero.
 */
#include "launcher/error_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kesh;

TEST(RuntimeErrorText, NumberTextAndLine) {
    const char* texts[] = {"", "", "", "Array out of bounds"};
    char out[kErrorTextSize];
    FormatRuntimeError(out, sizeof out, 3, texts, 4, 120);
    EXPECT_STREQ("Runtime Error 3 - Array out of bounds at line 120", out);
    // Number 4 equals the table count of 4, so it falls past the table and the unnamed text is
    // used, just as it is with no table at all.
    FormatRuntimeError(out, sizeof out, 4, texts, 4, 7);  // past the table
    EXPECT_EQ(std::string("Runtime Error 4 - ") + kUnnamedRuntimeError + " at line 7", out);
    FormatRuntimeError(out, sizeof out, 1, nullptr, 0, 7);  // no table at all
    EXPECT_EQ(std::string("Runtime Error 1 - ") + kUnnamedRuntimeError + " at line 7", out);
}

TEST(RuntimeErrorText, LongTextIsCutToTheBuffer) {
    std::string longText(5000, 'x');
    const char* texts[] = {"", longText.c_str()};
    // The buffer is eight bytes longer than the size passed and filled with '#'. An untouched '#'
    // at kErrorTextSize shows that nothing was written past the stated size.
    char out[kErrorTextSize + 8];
    std::memset(out, '#', sizeof out);
    FormatRuntimeError(out, kErrorTextSize, 1, texts, 2, 1);
    // Cut to kErrorTextSize - 1 characters, which leaves room for the terminator inside the stated
    // size.
    EXPECT_EQ(kErrorTextSize - 1, std::strlen(out));
    EXPECT_EQ('#', out[kErrorTextSize]);
}

namespace {
// GlobStruct from offset 313 on: path, zero, extra text, zero, and room after.
std::vector<unsigned char> Field(const std::string& path, const std::string& extra) {
    // Only the characters are copied. The zero after the path and the zero after the extra text
    // both come from the zero fill of 1024 bytes.
    std::vector<unsigned char> f(1024, 0);
    std::memcpy(f.data(), path.data(), path.size());
    std::memcpy(f.data() + path.size() + 1, extra.data(), extra.size());
    return f;
}
}  // namespace

TEST(ErrorMessage, ExtraTextAppendedFromOneTo259Characters) {
    const std::string path = "C:\\Temp\\\\keshdata";
    struct Case {
        size_t extraLength;
        bool appended;
    };
    // Lengths 0 and 260 bound the accepted range. An empty extra text, or one of 260 or more
    // characters, leaves the error text bare, with no period and no line break.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{259, true}, Case{260, false}, Case{400, false}}) {
        const std::string extra(c.extraLength, 'e');
        const auto field = Field(path, extra);
        const std::string message = ComposeErrorMessage("Failed", field.data());
        EXPECT_EQ(c.appended ? "Failed.\n" + extra : std::string("Failed"), message) << c.extraLength;
    }
}

TEST(ErrorMessage, NoGlobStructMeansNoExtraText) {
    EXPECT_EQ("Could not find a DLL (x)", ComposeErrorMessage("Could not find a DLL (x)", nullptr));
}

TEST(ErrorMessage, LongErrorTextAndLongExtraTextShownWhole) {
    const std::string error(1023, 'a');
    const std::string extra(259, 'b');
    const auto field = Field("C:\\w", extra);
    // Neither text is shortened: a 1023-character error and a 259-character extra text come back
    // whole, joined by a period and a newline.
    EXPECT_EQ(error + ".\n" + extra, ComposeErrorMessage(error.c_str(), field.data()));
}

TEST(ErrorMessage, UnterminatedPathFieldReadsNoFurther) {
    // With no zero in the 260-byte path field, the path never ends inside it, so no extra text is
    // looked for after it.
    std::vector<unsigned char> field(260, 'p');  // exactly the field, no zero inside
    EXPECT_EQ("E", ComposeErrorMessage("E", field.data()));
}
