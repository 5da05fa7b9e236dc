// The faces karvo-print remembers between runs: a table of documents in
// the scripts the system's fonts print, each printed without the cache,
// then with it cold, warm, damaged and after a font folder changed, the
// same bytes each time; and a warm run reads none of fontconfig's files.
#include "platform/facecache.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

struct Text {
    const char* name;
    const char* text;
};

const Text kTexts[] = {
    { "cyrillic",
        "\u041f\u0435\u0447\u0430\u0442\u044c \u0444\u0430\u0439\u043b\u0430: "
        "\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430 1\n\u0428\u0440\u0438\u0444\u0442 "
        "\u0438 \u0431\u0443\u043c\u0430\u0433\u0430.\n" },
    { "cjk",
        "\u6f22\u5b57\u306e\u30c6\u30ad\u30b9\u30c8\u3002\u5370\u5237\u3059\u308b\u3002\n\u4e2d\u6587"
        "\u6587\u672c\u548c\u65e5\u672c\u8a9e\n" },
    { "mixed",
        "Latin caf\u00e9, \u03a9mega \u03b1\u03b2\u03b3, \u0442\u0435\u043a\u0441\u0442, "
        "\u6f22\u5b57, \u2192 \u2603\n" },
    { "arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n" },
    { "devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e\n" },
};

class RememberedFacesTest : public testing::Test {
protected:
    TempDir dir;

    // The document of text's file with the cache in folder; a cache
    // folder that is a file leaves it unused.
    std::string Print(const Text& text, const std::string& cache, const std::vector<std::string>& more = {})
    {
        const std::string input = dir / (std::string(text.name) + ".txt");
        if (!FileExists(input))
            WriteFile(input, text.text);
        std::vector<std::string> env
            = { "SOURCE_DATE_EPOCH=700000000", "XDG_CONFIG_HOME=" + dir.path(), "XDG_CACHE_HOME=" + cache };
        env.insert(env.end(), more.begin(), more.end());
        ProcessResult r = RunKarvoPrint({ input }, env);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    std::string Unused()
    {
        const std::string file = dir / "not-a-folder";
        WriteFile(file, "");
        return file;
    }
};

// Whether the cache's faces file is there and whole.
bool Whole(const std::string& cache)
{
    const std::string bytes = ReadFile(cache + "/karvo/faces");
    FaceCacheFile file;
    return ReadFaceCache(std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()), &file);
}

TEST_F(RememberedFacesTest, EveryDocumentIsTheSameColdWarmAndDamaged)
{
    for (const Text& text : kTexts) {
        SCOPED_TRACE(text.name);
        const std::string expected = Print(text, Unused());
        const std::string cache = dir / (std::string("cache-") + text.name);
        EXPECT_TRUE(Print(text, cache) == expected) << "cold";
        ASSERT_TRUE(Whole(cache));
        EXPECT_TRUE(Print(text, cache) == expected) << "warm";
        // Every file of the cache cut in half, then filled with other bytes.
        for (int damage = 0; damage < 2; damage++) {
            for (const std::string& name : FolderNames(cache + "/karvo")) {
                const std::string path = cache + "/karvo/" + name;
                const std::string bytes = ReadFile(path);
                WriteFile(path, damage == 0 ? bytes.substr(0, bytes.size() / 2) : std::string(bytes.size(), 'x'));
            }
            EXPECT_TRUE(Print(text, cache) == expected) << "damaged " << damage;
            EXPECT_TRUE(Whole(cache)) << "written again";
            EXPECT_TRUE(Print(text, cache) == expected) << "warm again " << damage;
        }
    }
}

// With a configuration of its own that names one font folder, a face
// copied into the folder is chosen at once: the remembered choice is not.
TEST_F(RememberedFacesTest, AFaceAddedToAFontFolderIsSeenAtOnce)
{
    const std::string serif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
    const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (!FileExists(serif) || !FileExists(mono))
        GTEST_SKIP() << "needs " << serif << " and " << mono;
    const std::string fonts = dir / "fonts";
    std::filesystem::create_directory(fonts);
    std::filesystem::copy_file(serif, fonts + "/FreeSerif.ttf");
    const std::string conf = dir / "fonts.conf";
    WriteFile(conf,
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n<dir>"
            + fonts + "</dir>\n<cachedir>" + dir / "fc-cache" + "</cachedir>\n</fontconfig>\n");
    const std::vector<std::string> env = { "FONTCONFIG_FILE=" + conf };
    const Text& text = kTexts[0];
    const std::string cache = dir / "cache";
    const std::string before = Print(text, Unused(), env);
    EXPECT_TRUE(Print(text, cache, env) == before) << "cold";
    EXPECT_TRUE(Print(text, cache, env) == before) << "warm";
    std::filesystem::copy_file(mono, fonts + "/DejaVuSansMono.ttf");
    const std::string after = Print(text, Unused(), env);
    EXPECT_FALSE(after == before) << "the monospaced face added is chosen";
    EXPECT_TRUE(Print(text, cache, env) == after) << "after the folder changed";
    EXPECT_TRUE(Print(text, cache, env) == after) << "warm again";
    // The face's file replaced by another of the same name.
    std::filesystem::remove(fonts + "/FreeSerif.ttf");
    std::filesystem::remove(fonts + "/DejaVuSansMono.ttf");
    std::filesystem::copy_file(serif, fonts + "/DejaVuSansMono.ttf");
    const std::string renamed = Print(text, Unused(), env);
    EXPECT_TRUE(Print(text, cache, env) == renamed) << "after a face was replaced";
}

// A warm run of a text in faces it has cut before opens no file of
// fontconfig's and loads neither library.
TEST_F(RememberedFacesTest, AWarmRunReadsNoneOfFontconfigsFiles)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run time does not run under strace";
#endif
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs strace";
    const Text& text = kTexts[2];
    const std::string cache = dir / "cache";
    const std::string expected = Print(text, cache);
    const std::string input = dir / (std::string(text.name) + ".txt");
    const std::string trace = dir / "trace";
    ProcessResult r
        = RunProcess({ "/usr/bin/strace", "-f", "-e", "trace=open,openat", "-o", trace, KARVO_PRINT, input },
            { "SOURCE_DATE_EPOCH=700000000", "XDG_CONFIG_HOME=" + dir.path(), "XDG_CACHE_HOME=" + cache });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == expected);
    const std::string opened = ReadFile(trace);
    for (const char* name : { "fonts.conf", "fontconfig", "libharfbuzz", ".ttf" })
        EXPECT_EQ(opened.find(name), std::string::npos) << name << " in\n" << opened;
    EXPECT_NE(opened.find("karvo/faces"), std::string::npos) << opened;
}

} // namespace
