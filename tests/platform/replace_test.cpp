// Replacements on the real file system: the named new files of a file
// system without O_TMPFILE, those a killed run left and those a live one
// holds, and a write in place that cannot have its room.
#include "tests/testlib.h"

#include "platform/errors.h"
#include "platform/replace.h"
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// While it lives, every new file of a replacement is a named one, as on a
// file system that cannot make nameless files.
class NamedNewFiles {
public:
    NamedNewFiles() { setenv("KARVO_NAMED_NEW_FILES", "1", 1); }
    ~NamedNewFiles() { unsetenv("KARVO_NAMED_NEW_FILES"); }
    NamedNewFiles(const NamedNewFiles&) = delete;
    NamedNewFiles& operator=(const NamedNewFiles&) = delete;
};

// While it lives, scratch files go to folder.
class ScratchIn {
public:
    explicit ScratchIn(const std::string& folder)
    {
        if (const char* old = getenv("TMPDIR"))
            m_old = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScratchIn()
    {
        if (m_old.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_old.c_str(), 1);
    }
    ScratchIn(const ScratchIn&) = delete;
    ScratchIn& operator=(const ScratchIn&) = delete;

private:
    std::string m_old;
};

// While it lives, a write that would take a file past n bytes fails with
// EFBIG (SIGXFSZ ignored), and so does a reservation of room past them.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t n)
        : m_oldSignal(signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = n;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    void (*m_oldSignal)(int);
    struct rlimit m_old { };
    bool m_set = false;
};

// The new file of a replacement of output, written with bytes through a
// stream as a job writes it; its path, "" on a failure.
std::string Replace(const std::string& output, const std::string& bytes)
{
    char temporary[PATH_MAX];
    if (USHORT rc = DosCreateReplacement(output.c_str(), temporary, sizeof temporary)) {
        ADD_FAILURE() << "DosCreateReplacement: " << DosErrorText(rc);
        return {};
    }
    HSTREAM s = nullptr;
    EXPECT_EQ(StreamOpen(temporary, "ab", &s), NO_ERROR);
    if (s) {
        EXPECT_EQ(StreamWrite(bytes.data(), 1, bytes.size(), s), bytes.size());
        EXPECT_EQ(StreamClose(s), NO_ERROR);
    }
    return temporary;
}

bool IsHidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

std::set<std::string> HiddenNames(const std::string& folder)
{
    std::set<std::string> hidden;
    for (const std::string& name : FolderNames(folder)) {
        if (IsHidden(name))
            hidden.insert(name);
    }
    return hidden;
}

// Named new files of "out.ps" that killed runs left, and names that only
// look like them, in the folder the new file is made in: beside the
// output, or in the scratch folder for an output written in place (one
// with another hard link). Making the next new file removes the first
// kind alone: not a file another descriptor holds locked (a live run's),
// another user's, a link, a FIFO, a file of two links, nor a name that is
// not the pattern for this output.
TEST(ReplaceTest, TheNamedNewFilesKilledRunsLeftAreRemovedAndNothingElse)
{
    NamedNewFiles named;
    const bool root = geteuid() == 0;
    for (const bool inPlace : { false, true }) {
        SCOPED_TRACE(inPlace ? "written in place from the scratch folder" : "replaced beside");
        TempDir dir;
        const std::string scratch = dir / "scratch";
        ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
        ScratchIn scratchIn(scratch);
        const std::string output = dir / "out.ps";
        WriteFile(output, "PRECIOUS\n");
        if (inPlace) {
            ASSERT_EQ(link(output.c_str(), (dir / "twin.ps").c_str()), 0);
        }
        const std::string folder = inPlace ? scratch : dir.path();
        const auto at = [&](const std::string& name) { return folder + "/" + name; };

        std::vector<int> held;
        const auto plain = [&](const std::string& name) { WriteFile(at(name), "half a document"); };
        const struct {
            std::string name;
            std::function<void(const std::string&)> make;
            bool removed;
        } entries[] = {
            { ".out.ps.karvo~Ab3xYz", plain, true },
            { ".out.ps.karvo~000000", plain, true },
            { ".out.ps.karvo~L0cked",
                [&](const std::string& name) {
                    plain(name);
                    const int fd = open(at(name).c_str(), O_RDWR | O_CLOEXEC);
                    ASSERT_GE(fd, 0);
                    ASSERT_EQ(flock(fd, LOCK_EX), 0);
                    held.push_back(fd);
                },
                false },
            { ".out.ps.karvo~Symlnk", [&](const std::string& name) { symlink("elsewhere", at(name).c_str()); }, false },
            { ".out.ps.karvo~F1f0ab", [&](const std::string& name) { mkfifo(at(name).c_str(), 0600); }, false },
            { ".out.ps.karvo~Tw1nAB",
                [&](const std::string& name) {
                    plain(name);
                    link(at(name).c_str(), at("twin-of-leftover").c_str());
                },
                false },
            { ".out.ps.karvo~Ab3xY", plain, false },   // five characters
            { ".out.ps.karvo~Ab3xY_", plain, false },  // not one mkostemp gives
            { ".out.ps.karvo~Ab3xYz7", plain, false }, // seven
            { ".other.ps.karvo~Ab3xYz", plain, false },
            { ".out.ps.karvo-Ab3xYz", plain, false },
            { "out.ps.karvo~Ab3xYz", plain, false },
        };
        for (const auto& e : entries)
            e.make(e.name);
        // Root gives one to nobody; another user cannot.
        const std::string others = ".out.ps.karvo~N0b0dy";
        if (root) {
            plain(others);
            ASSERT_EQ(chown(at(others).c_str(), 65534, 65534), 0);
        }

        const std::string temporary = Replace(output, "NEW\n");
        ASSERT_FALSE(temporary.empty());
        for (const auto& e : entries) {
            struct stat st;
            EXPECT_EQ(lstat(at(e.name).c_str(), &st) != 0, e.removed) << e.name;
        }
        if (root) {
            EXPECT_TRUE(FileExists(at(others))) << "another user's";
        }
        // The new file itself is a named one, of the pattern, in that
        // folder, until the commit.
        EXPECT_EQ(temporary.rfind(folder + "/.out.ps.karvo~", 0), 0u) << temporary;
        EXPECT_EQ(temporary.size(), (folder + "/.out.ps.karvo~XXXXXX").size()) << temporary;
        EXPECT_EQ(DosCommitReplacement(temporary.c_str(), output.c_str()), NO_ERROR);
        EXPECT_EQ(ReadFile(output), "NEW\n");
        EXPECT_FALSE(FileExists(temporary));
        for (int fd : held)
            close(fd);
    }
}

// Two replacements of one output at once, as two runs make them: the
// second does not take the first's named new file for a leftover, and
// each goes through its own stream without waiting for the other's lock.
// The output is the one committed last; no new file is left.
TEST(ReplaceTest, ANamedNewFileInUseIsKept)
{
    NamedNewFiles named;
    TempDir dir;
    const std::string output = dir / "out.ps";
    WriteFile(output, "PRECIOUS\n");
    const std::string first = Replace(output, "FIRST\n");
    ASSERT_FALSE(first.empty());
    const std::string second = Replace(output, "SECOND\n");
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadFile(first), "FIRST\n") << "the first run's new file is kept";
    EXPECT_EQ(HiddenNames(dir.path()).size(), 2u);
    EXPECT_EQ(DosCommitReplacement(second.c_str(), output.c_str()), NO_ERROR);
    EXPECT_EQ(DosCommitReplacement(first.c_str(), output.c_str()), NO_ERROR);
    EXPECT_EQ(ReadFile(output), "FIRST\n");
    EXPECT_TRUE(HiddenNames(dir.path()).empty());
}

// An output written in place (it has another hard link) whose room for
// the new length cannot be had, under a file size limit: the commit fails
// with the cause before a byte is overwritten, and the old file is whole,
// its length and its link kept. Without the limit the same commit goes.
TEST(ReplaceTest, AWriteInPlaceThatCannotHaveItsRoomLeavesTheOldFile)
{
    TempDir dir;
    ScratchIn scratchIn(dir.path());
    const std::string output = dir / "out.ps";
    const std::string old(20000, 'P');
    const std::string bytes(200000, 'N');
    WriteFile(output, old);
    ASSERT_EQ(link(output.c_str(), (dir / "twin.ps").c_str()), 0);
    const std::string temporary = Replace(output, bytes);
    ASSERT_FALSE(temporary.empty());
    {
        FileSizeLimit limit(100000);
        if (!limit.set()) {
            DosDiscardReplacement(temporary.c_str());
            GTEST_SKIP() << "no file size limit can be set here";
        }
        EXPECT_EQ(DosCommitReplacement(temporary.c_str(), output.c_str()), ERROR_FILE_TOO_LARGE);
    }
    EXPECT_TRUE(ReadFile(output) == old) << "the old file is whole";
    struct stat st;
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(old.size()));
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string> { "out.ps", "twin.ps" }));

    const std::string again = Replace(output, bytes);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(DosCommitReplacement(again.c_str(), output.c_str()), NO_ERROR);
    EXPECT_TRUE(ReadFile(dir / "twin.ps") == bytes);
}

} // namespace
