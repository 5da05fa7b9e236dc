// Letter case beyond ASCII: the tables against Qt's mappings of every code
// point, and names compared and turned into capitals.
#include "platform/lettercase.h"

#include <QChar>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LetterCaseTest, EveryCodePointMapsAsQtMapsIt)
{
    int wrong = 0;
    for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; c++) {
        if (FoldCase(c) != QChar::toCaseFolded(c)) {
            ADD_FAILURE() << "folding of U+" << std::hex << static_cast<unsigned>(c);
            wrong++;
        }
        if (CapitalOf(c) != QChar::toUpper(c)) {
            ADD_FAILURE() << "capital of U+" << std::hex << static_cast<unsigned>(c);
            wrong++;
        }
    }
}

TEST(LetterCaseTest, NamesComparedWithoutRegardToCase)
{
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        { "notes.txt", "NOTES.TXT", true }, { "привет.txt", "Привет.txt", true }, { "ПРИВЕТ.TXT", "привет.txt", true },
        { "Straße", "STRASSE", false },                     // ß has no one-letter capital
        { "straße", "STRAẞE", true },                       // but the capital sharp s folds to it
        { "ΟΔΟΣ", "οδος", true }, { "οδος", "οδοσ", true }, // the final sigma is a sigma
        { "ς", "Σ", true },                                 // the final sigma folds to the sigma
        { "\u212A", "k", true },                            // the Kelvin sign
        { "ı", "I", false },                                // the dotless i folds to none
        { "caf\xE9", "CAF\xC9", false },                    // Latin-1 bytes match only themselves
        { "caf\xE9", "caf\xE9", true }, { "a", "ab", false }, { "", "", true },
        { "\xC3", "\xC3\xA9", false }, // a sequence cut short is a byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameIgnoringCase(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(SameIgnoringCase(c.b, c.a), c.same) << c.b << " | " << c.a;
    }
}

TEST(LetterCaseTest, CapitalsInPlace)
{
    struct Case {
        std::string text, capitals;
    };
    const Case cases[] = {
        { "notes.txt", "NOTES.TXT" },
        { "привет.txt", "ПРИВЕТ.TXT" },
        { "café", "CAFÉ" },
        { "ıi", "ıI" },                   // the dotless i's capital I takes one byte less
        { "ɐ", "ɐ" },                     // its capital takes one more
        { "straße", "STRAßE" },           // no one-letter capital
        { "caf\xE9.txt", "CAF\xE9.TXT" }, // Latin-1 stays
        { "ǆ", "Ǆ" },
        { "", "" },
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        CapitalizeInPlace(text.data());
        EXPECT_EQ(text, c.capitals) << c.text;
    }
}

} // namespace
