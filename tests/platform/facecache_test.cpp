// The file of the faces remembered between runs: what it holds reads
// back; a cut, damaged or forged file reads as nothing; a remembered
// choice serves only while every file it names is as it was; a cache
// folder that cannot be written is passed over without a word.
#include "platform/facecache.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Sets a variable for the life of this, then puts its value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value)
        : name_(name)
    {
        // The old value is copied before setenv runs, because the pointer getenv returns may point
        // at storage that setenv changes.
        if (const char* old = getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        // An empty old_ means the variable was not set, and unsetenv brings that back; a variable
        // that was set to an empty string gets its empty string again.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

FaceChoices SomeChoices()
{
    FaceChoices choices;
    choices.faces = { { "/fonts/a.ttf", 0, "FaceA", 3 }, { "/fonts/b.ttc", 2, "FaceB-Bold", 7 } };
    // Each list holds indices into choices.faces, so { 0, 1 } is FaceA and then FaceB-Bold. The
    // characters ascend and the last one has no faces. Some forged cases below count back from the
    // end of the written file and depend on this, so another entry at the end would move their
    // offsets.
    choices.characters
        = { { 0x416, true, { 0 } }, { 0x4E00, true, { 0, 1 } }, { 0x10FFFD, false, { 1 } }, { 0x10FFFE, false, {} } };
    return choices;
}

FaceCacheFile SomeFile()
{
    FaceCacheFile file;
    // The count is given because the text holds a zero byte: 10 bytes, the zero and 7 more make
    // 18. Without it the string would end after "karvo test".
    file.environment = std::string("karvo test\0HOME=/x", 18);
    file.files = { { "/etc/fonts/fonts.conf", true, 0100644, 1, 2, 3, 4, 5 }, { "/nowhere", false } };
    file.choices = SomeChoices();
    return file;
}

bool Same(const FaceChoices& a, const FaceChoices& b)
{
    // The sizes are compared first because the loops below index b by the sizes of a.
    if (a.faces.size() != b.faces.size() || a.characters.size() != b.characters.size())
        return false;
    for (size_t k = 0; k < a.faces.size(); k++) {
        const CachedFace &x = a.faces[k], &y = b.faces[k];
        if (x.file != y.file || x.index != y.index || x.name != y.name || x.rank != y.rank)
            return false;
    }
    for (size_t k = 0; k < a.characters.size(); k++) {
        const CachedCharacter &x = a.characters[k], &y = b.characters[k];
        if (x.character != y.character || x.found != y.found || x.faces != y.faces)
            return false;
    }
    return true;
}

// The body of a file (past its 24 bytes of magic, length and checksum)
// framed again with a checksum that fits it: how a forged file looks.
std::vector<BYTE> Reframed(std::vector<BYTE> bytes)
{
    // This is 64-bit FNV-1a over the body alone: xor, then multiply, with the product wrapping
    // modulo 2^64. It must stay in step with the reader's checksum, or the forged cases would be
    // refused for that and never reach the checks they are meant for.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t k = 24; k < bytes.size(); k++) {
        h ^= bytes[k];
        h *= 0x100000001b3ULL;
    }
    // The input must hold at least the 24 header bytes, or this subtraction wraps round to a huge
    // length.
    const uint64_t length = bytes.size() - 24;
    // Both numbers go in low byte first, the length in bytes 8 to 15 and the checksum in bytes 16
    // to 23. A length of 0x0102 gives 02, 01 and then zeros. The magic in bytes 0 to 7 stays as it
    // was.
    for (int i = 0; i < 8; i++) {
        bytes[8 + i] = static_cast<BYTE>(length >> (8 * i));
        bytes[16 + i] = static_cast<BYTE>(h >> (8 * i));
    }
    return bytes;
}

TEST(FaceCacheFileTest, WhatIsWrittenReadsBack)
{
    FaceCacheFile read;
    ASSERT_TRUE(ReadFaceCache(WriteFaceCache(SomeFile()), &read));
    EXPECT_EQ(read.environment, SomeFile().environment);
    EXPECT_EQ(read.files, SomeFile().files);
    EXPECT_TRUE(Same(read.choices, SomeChoices()));
}

TEST(FaceCacheFileTest, CutDamagedOrForgedFilesReadAsNothing)
{
    const std::vector<BYTE> good = WriteFaceCache(SomeFile());
    // The body's offsets: the environment's length, then its bytes, and
    // the first file's path's length after them.
    const size_t environment = 24;
    // With the 18-byte environment this is 24 + 4 + 18 + 4 = 50. The last 4 steps over the field
    // between the environment and the first path's length.
    const size_t firstPath = environment + 4 + SomeFile().environment.size() + 4;
    const struct {
        const char* what;
        std::function<void(std::vector<BYTE>&)> damage;
    } kCases[] = {
        { "empty", [](std::vector<BYTE>& b) { b.clear(); } },
        { "the header alone", [](std::vector<BYTE>& b) { b.resize(24); } },
        { "cut in half", [](std::vector<BYTE>& b) { b.resize(b.size() / 2); } },
        { "one byte short", [](std::vector<BYTE>& b) { b.pop_back(); } },
        { "one byte more", [](std::vector<BYTE>& b) { b.push_back(0); } },
        { "another magic", [](std::vector<BYTE>& b) { b[7] ^= 0xFF; } },
        { "a byte of the body changed", [](std::vector<BYTE>& b) { b[b.size() - 3] ^= 0x10; } },
        { "a length past the end, checksum fitted",
            [&](std::vector<BYTE>& b) {
                // The path "/etc/fonts/fonts.conf" has 21 bytes. With its two low bytes set, the
                // length reads 65535, far more than the file holds.
                b[firstPath] = 0xFF;
                b[firstPath + 1] = 0xFF;
                b = Reframed(b);
            } },
        { "the environment's length past the end, checksum fitted",
            [&](std::vector<BYTE>& b) {
                // This is the high byte of the length, so 18 (0x12) becomes 0x7F000012.
                b[environment + 3] = 0x7F;
                b = Reframed(b);
            } },
        { "a face number out of range, checksum fitted",
            [](std::vector<BYTE>& b) {
                // the last character's last face: 0x10FFFD's face 1
                b[b.size() - 8] = 9;
                // The record of 0x10FFFE takes the last six bytes, so the two-byte face number
                // before it starts eight from the end. Face 9 does not exist in a list of two.
                b = Reframed(b);
            } },
        { "characters out of order, checksum fitted",
            [](std::vector<BYTE>& b) {
                // the last character, 0x10FFFE, made 0x000000
                b[b.size() - 6] = b[b.size() - 5] = b[b.size() - 4] = 0;
                // Character 0 after 0x10FFFD breaks the ascending order that the reader demands.
                b = Reframed(b);
            } },
        { "trailing bytes, checksum fitted",
            [](std::vector<BYTE>& b) {
                b.push_back(1);
                // Unlike in "one byte more", the header's length now counts the extra byte, so the
                // refusal has to come from what is left over after the last record.
                b = Reframed(b);
            } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, since the functions edit the bytes in place.
        std::vector<BYTE> bytes = good;
        c.damage(bytes);
        FaceCacheFile read;
        // A marker shows that a refused file leaves the caller's structure alone, even when the
        // fault lies near the end of the body.
        read.environment = "untouched";
        EXPECT_FALSE(ReadFaceCache(bytes, &read));
        EXPECT_EQ(read.environment, "untouched");
    }
    // Every cut of the file reads as nothing.
    for (size_t n = 0; n < good.size(); n++) {
        FaceCacheFile read;
        EXPECT_FALSE(ReadFaceCache(std::span<const BYTE>(good.data(), n), &read)) << n;
    }
}

TEST(FaceCacheFileTest, ACutReadsBackAndItsDamageReadsAsNothing)
{
    CachedCut cut;
    cut.environment = "karvo test";
    cut.face = { "/fonts/a.ttf", true, 0100644, 1, 2, 3, 4, 5 };
    cut.index = 1;
    cut.characters = { 0x416, 0x417, 0x4E00 };
    cut.libraries = { { "/lib/libharfbuzz.so.0", true, 0100644, 1, 9, 9, 9, 9 } };
    cut.subset.name = "FaceA";
    cut.subset.sfnt = { 0, 1, 0, 0, 42 };
    cut.subset.unitsPerEm = 2048;
    // 0x417 is among the characters of the cut but has no glyph, so the two lists differ in
    // length.
    cut.subset.glyphs = { { 0x416, 1 }, { 0x4E00, 2 } };
    const std::vector<BYTE> bytes = WriteCachedCut(cut);
    CachedCut read;
    ASSERT_TRUE(ReadCachedCut(bytes, &read));
    EXPECT_EQ(read.face, cut.face);
    EXPECT_EQ(read.characters, cut.characters);
    EXPECT_EQ(read.libraries, cut.libraries);
    EXPECT_EQ(read.subset.sfnt, cut.subset.sfnt);
    EXPECT_EQ(read.subset.glyphs, cut.subset.glyphs);
    EXPECT_EQ(read.subset.unitsPerEm, 2048);
    for (size_t n = 0; n < bytes.size(); n++)
        EXPECT_FALSE(ReadCachedCut(std::span<const BYTE>(bytes.data(), n), &read)) << n;
    std::vector<BYTE> forged = bytes;
    // The five sfnt bytes end the file and their four-byte length stands just before them, so its
    // low byte is nine from the end. The length goes from 5 to 64 with only five bytes left.
    forged[forged.size() - 5 - 4] = 0x40; // the sfnt's length past the end
    // Reframed serves here too, because a cut is framed by the same 24 bytes.
    EXPECT_FALSE(ReadCachedCut(Reframed(forged), &read));
}

class FaceCacheFolderTest : public testing::Test {
protected:
    // dir must be declared before cache, whose initializer uses it. Destruction runs the other
    // way, so the variable is put back before the folder object goes.
    TempDir dir;
    ScopedVariable cache { "XDG_CACHE_HOME", dir / "cache" };
};

TEST_F(FaceCacheFolderTest, ChoicesServeWhileTheirFilesAreAsTheyWere)
{
    const std::string conf = dir / "fonts.conf";
    const std::string face = dir / "a.ttf";
    WriteFile(conf, "<fontconfig/>");
    WriteFile(face, "not a face");
    FaceChoices fresh;
    fresh.faces = { { face, 0, "FaceA", 0 } };
    fresh.characters = { { 0x416, true, { 0 } }, { 0x417, false, {} } };
    // The second path does not exist yet; its absence is remembered too, and the last of the
    // changes below relies on that.
    RememberFaceChoices({ conf, dir / "fonts" }, fresh);
    EXPECT_EQ(ModeOf(dir / "cache/karvo") & 0777, 0700u);

    const char32_t both[] = { 0x416, 0x417 };
    const char32_t other[] = { 0x416, 0x418 };
    FaceChoices found;
    // 0x417 was remembered as not found, and that is an answer as well: the lookup succeeds.
    ASSERT_TRUE(LookUpFaceChoices(both, &found));
    EXPECT_TRUE(Same(found, fresh));
    // One unknown character makes the whole lookup a miss, although 0x416 is remembered.
    EXPECT_FALSE(LookUpFaceChoices(other, &found)) << "a character never asked for";

    // A later run's choices join the earlier ones in the same set-up.
    FaceChoices later;
    later.faces = { { face, 0, "FaceA", 0 } };
    later.characters = { { 0x418, true, { 0 } } };
    RememberFaceChoices({ conf, dir / "fonts" }, later);
    // This needs 0x416 from the first call and 0x418 from the second, so it holds only if the two
    // were merged.
    EXPECT_TRUE(LookUpFaceChoices(other, &found));
    EXPECT_TRUE(LookUpFaceChoices(both, &found));

    // Any of the files changed, or a folder made where there was none.
    const std::vector<std::function<void()>> changes = {
        [&] { WriteFile(conf, "<fontconfig></fontconfig>"); },
        [&] { WriteFile(face, "another face"); },
        [&] { ASSERT_EQ(mkdir((dir / "fonts").c_str(), 0700), 0); },
    };
    // The new contents differ in length from the old (13 bytes against 25, 10 against 12), so the
    // change does not show in the time stamps alone.
    for (size_t k = 0; k < changes.size(); k++) {
        RememberFaceChoices({ conf, dir / "fonts" }, fresh);
        // A hit just before the change proves that the miss after it comes from the change.
        ASSERT_TRUE(LookUpFaceChoices(both, &found)) << k;
        changes[k]();
        EXPECT_FALSE(LookUpFaceChoices(both, &found)) << k;
    }
    // Another variable fontconfig reads.
    RememberFaceChoices({ conf, dir / "fonts" }, fresh);
    ASSERT_TRUE(LookUpFaceChoices(both, &found));
    ScopedVariable path("FONTCONFIG_PATH", dir.path());
    EXPECT_FALSE(LookUpFaceChoices(both, &found));
}

TEST_F(FaceCacheFolderTest, ADamagedFileIsAMissAndIsWrittenAgain)
{
    FaceChoices fresh = SomeChoices();
    RememberFaceChoices({}, fresh);
    const std::string file = dir / "cache/karvo/faces";
    const std::string good = ReadFile(file);
    const char32_t asked[] = { 0x416 };
    FaceChoices found;
    // The third damage keeps the 24 header bytes, six bytes of the body and the full size, so the
    // length still fits and the contents do not.
    for (const std::string& damaged : { good.substr(0, good.size() / 2), std::string("garbage"),
             good.substr(0, 30) + std::string(good.size() - 30, '\xFF') }) {
        WriteFile(file, damaged);
        EXPECT_FALSE(LookUpFaceChoices(asked, &found));
        RememberFaceChoices({}, fresh);
        EXPECT_TRUE(LookUpFaceChoices(asked, &found));
    }
    EXPECT_TRUE(FolderNames(dir / "cache/karvo") == std::set<std::string> { "faces" }) << "no new file left behind";
}

TEST_F(FaceCacheFolderTest, AFolderThatCannotBeWrittenIsPassedOver)
{
    const char32_t asked[] = { 0x416 };
    FaceChoices found;
    // The cache's place is a file; then a folder no one may write to.
    WriteFile(dir / "cache", "a file");
    RememberFaceChoices({}, SomeChoices());
    EXPECT_FALSE(LookUpFaceChoices(asked, &found));
    EXPECT_EQ(ReadFile(dir / "cache"), "a file");
    if (geteuid() == 0)
        return; // root writes anywhere
    // This hides the fixture's value until the end of the test and then puts it back, before the
    // fixture restores the original.
    ScopedVariable other("XDG_CACHE_HOME", dir / "locked/cache");
    // Mode 0500 lets the owner list and enter the folder but not create "cache" in it.
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0500), 0);
    RememberFaceChoices({}, SomeChoices());
    EXPECT_FALSE(LookUpFaceChoices(asked, &found));
}

TEST_F(FaceCacheFolderTest, ARememberedCutServesWhileItsFaceIsAsItWas)
{
    const std::string face = dir / "a.ttf";
    WriteFile(face, "a face");
    FontSubset subset;
    subset.name = "FaceA";
    subset.sfnt = { 1, 2, 3 };
    subset.unitsPerEm = 1000;
    subset.glyphs = { { 0x416, 5 } };
    const char32_t asked[] = { 0x416, 0x417 };
    RememberCut(face, 0, asked, subset, {});
    FontSubset found;
    ASSERT_TRUE(LookUpCut(face, 0, asked, &found));
    EXPECT_EQ(found.sfnt, subset.sfnt);
    EXPECT_EQ(found.glyphs, subset.glyphs);
    EXPECT_FALSE(LookUpCut(face, 1, asked, &found)) << "another face of the file";
    // The characters must match exactly: a remembered cut for more characters does not serve a
    // request for fewer.
    EXPECT_FALSE(LookUpCut(face, 0, std::span<const char32_t>(asked, 1), &found)) << "other characters";
    WriteFile(face, "another face");
    EXPECT_FALSE(LookUpCut(face, 0, asked, &found));
}

} // namespace
