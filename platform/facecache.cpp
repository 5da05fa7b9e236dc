/*
 * Keeps on disk the font faces chosen for characters and the font subsets already cut, so that a
 * later run can reuse them. Each file records the environment and the identities of the files its
 * content was made from; a look-up computes these again and answers only when they are equal. To
 * store, a Writer builds the body, Framed puts magic, length and checksum before it, and
 * ReplaceFile renames the result into place. To load, the bytes pass through ReadCacheBytes,
 * Unframed and a bounds-checking Reader. A failure on either side means no cached answer, so
 * callers must be able to do the work afresh.
 */
#include "platform/facecache.h"

#include "platform/posix_private.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <utility>

#ifndef KARVO_VERSION
// Goes into the environment string, so files written under another value no longer match.
#define KARVO_VERSION "unknown"
#endif

namespace {

// The file's first bytes; the last is its layout's version.
constexpr BYTE kMagic[8] = { 'K', 'A', 'R', 'V', 'O', 'F', 'C', 1 };
// The magic, the body's length and its checksum, 8 bytes each.
constexpr size_t kHeaderBytes = 24;
// Bounds a hostile file cannot pass: the whole file, a path, a name, the
// environment and the counts of each list.
constexpr size_t kMostFileBytes = size_t { 8 } << 20;
// Also the size of the buffer that EnvironmentOfFaces reads the program's path into.
constexpr size_t kMostPathBytes = 4096;
constexpr size_t kMostNameBytes = 255;
constexpr size_t kMostEnvironmentBytes = 65536;
constexpr uint32_t kMostFiles = 4096;
// A face's number is written in 2 bytes; 65535 faces are numbered 0 to 65534.
constexpr uint32_t kMostFaces = 65535;
// The count is stored in a single byte, which ends at 255.
constexpr uint32_t kMostFacesPerCharacter = 255;
constexpr char32_t kLastCharacter = 0x10FFFF;

const char kFileName[] = "faces";
// The cuts' files: "cut-" and 16 hexadecimal digits of their key's
// checksum; the most there may be, the oldest removed first, and the
// largest cut kept.
const char kCutPrefix[] = "cut-";
constexpr size_t kMostCuts = 48;
// Half of kMostFileBytes, which leaves room in the same file for the cut's identities, characters
// and glyphs.
constexpr size_t kMostCutBytes = size_t { 4 } << 20;
// Differs from kMagic, so neither kind of file can be read as the other.
constexpr BYTE kCutMagic[8] = { 'K', 'A', 'R', 'V', 'O', 'C', 'T', 1 };

// FNV-1a, 64 bits: a damaged or cut file, not a forged one, is what it
// must catch; a forged one is read with every bound checked anyway.
uint64_t Checksum(std::span<const BYTE> bytes)
{
    // The xor comes before the multiplication, and the unsigned product wraps at 64 bits as the
    // hash requires. Any change here makes existing files fail their check and gives the cuts
    // other file names.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (BYTE b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Little-endian numbers and strings of a 32-bit length.
class Writer {
public:
    std::vector<BYTE> bytes;

    // Puts the lowest byte first on any machine: 0x0102 in 2 bytes is 02 01. Bits above size bytes
    // are dropped, so size must be wide enough for the value.
    void Number(uint64_t v, int size)
    {
        for (int i = 0; i < size; i++)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void String(const std::string& s)
    {
        // The length goes first and no terminator follows, so strings with NULs inside, such as
        // the environment, come back whole.
        Number(s.size(), 4);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

// Reads what Writer wrote; after the first read past the end or over a
// bound every read fails.
class Reader {
public:
    // Keeps a view, not a copy: the bytes must outlive the Reader.
    explicit Reader(std::span<const BYTE> bytes)
        : bytes_(bytes)
    {
    }

    bool ok() const { return ok_; }
    // False after any failed read as well, so one test at the end covers all reads and also
    // refuses leftover bytes.
    bool AtEnd() const { return ok_ && at_ == bytes_.size(); }
    size_t Left() const { return bytes_.size() - at_; }

    // Leaves *v untouched on failure, so callers set their variables beforehand. The default size
    // comes from the type of *v and has to equal the size the writer gave.
    template <typename T> bool Number(T* v, int size = sizeof(T))
    {
        if (!ok_ || Left() < static_cast<size_t>(size))
            return ok_ = false;
        uint64_t x = 0;
        for (int i = 0; i < size; i++)
            x |= uint64_t { bytes_[at_ + static_cast<size_t>(i)] } << (8 * i);
        at_ += static_cast<size_t>(size);
        *v = static_cast<T>(x);
        return true;
    }
    bool String(std::string* s, size_t most)
    {
        uint32_t length = 0;
        // The length is compared with what is left before anything is allocated, so a damaged
        // length cannot ask for gigabytes.
        if (!Number(&length) || length > most || length > Left())
            return ok_ = false;
        s->assign(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length;
        return true;
    }
    // A count of elements of at least minBytes each, no more than most.
    bool Count(uint32_t* n, uint32_t most, size_t minBytes)
    {
        // Dividing avoids the overflow that *n * minBytes could have. With 100 bytes left and 49
        // per element, at most 2 are accepted.
        if (!Number(n) || *n > most || *n > Left() / minBytes)
            return ok_ = false;
        return true;
    }
    // Hands out a view into the input; a caller that keeps the bytes must copy them.
    bool Bytes(size_t n, std::span<const BYTE>* out)
    {
        if (!ok_ || n > Left())
            return ok_ = false;
        *out = bytes_.subspan(at_, n);
        at_ += n;
        return true;
    }
    // Lets a caller that finds a bad value raise the same lasting failure as a short read.
    bool Fail() { return ok_ = false; }

private:
    std::span<const BYTE> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

int64_t Nanoseconds(const struct timespec& t)
{
    // Widened before the multiplication so that the product is computed in 64 bits. 1.5 seconds
    // becomes 1500000000.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The variable's value, or empty; none at all for a program run with
// more privileges than its caller's.
std::string Variable(const char* name)
{
    // An unset variable and an empty one look alike to callers of this function;
    // EnvironmentOfFaces asks secure_getenv itself because it has to tell them apart.
    const char* value = secure_getenv(name);
    return value ? value : "";
}

std::string Home()
{
    return Variable("HOME");
}

// The XDG folder a variable names when it is an absolute path, else the
// default under the home folder; empty without a home.
std::string XdgFolder(const char* variable, const char* fallback)
{
    const std::string value = Variable(variable);
    // With XDG_CACHE_HOME set to the relative "cache", the value is ignored and the default under
    // HOME is used.
    if (!value.empty() && value[0] == '/')
        return value;
    const std::string home = Home();
    return home.empty() || home[0] != '/' ? std::string() : home + "/" + fallback;
}

// The files fontconfig reads from the home folder when they are there,
// which it does not list when they are not.
std::vector<std::string> UserConfigurationPaths()
{
    // These are recorded even while absent: creating one later changes its identity, and the
    // stored answers stop matching.
    std::vector<std::string> paths;
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (!config.empty()) {
        for (const char* tail : { "/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d" })
            paths.push_back(config + tail);
    }
    const std::string home = Home();
    if (!home.empty()) {
        for (const char* tail : { "/.fonts.conf", "/.fonts.conf.d" })
            paths.push_back(home + tail);
    }
    return paths;
}

// The cache file's bytes, empty when it cannot be read or is too long.
std::vector<BYTE> ReadCacheBytes(const std::string& path)
{
    std::vector<BYTE> bytes;
    Descriptor fd(RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    struct stat st;
    // Checked on the open descriptor, so the tests concern the very file that is read. The size is
    // bounded before it decides an allocation.
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0
        || static_cast<uint64_t>(st.st_size) > kMostFileBytes)
        return bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = RetryOnInterrupt([&] { return read(fd.get(), bytes.data() + got, bytes.size() - got); });
        // Stops on an error or when the file has become shorter. What was read is returned, and a
        // body cut short fails the length test in Unframed.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Writes bytes to a new file in folder and renames it to name, so that a
// reader finds the old file or the new one whole. False on any failure,
// the new file then removed.
bool ReplaceFile(const std::string& folder, const char* name, const std::vector<BYTE>& bytes)
{
    // Hidden, and of another name than the cuts', so that no run takes
    // it for one or prunes it.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    // mkostemp writes the name it chose into temporary, which rename and unlink use below. The
    // file lies in the target's own folder because rename cannot cross file systems.
    Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return false;
    size_t put = 0;
    while (put < bytes.size()) {
        // write may take fewer bytes than offered, so the loop carries on from put.
        const ssize_t n = RetryOnInterrupt([&] { return write(fd.get(), bytes.data() + put, bytes.size() - put); });
        if (n <= 0)
            break;
        put += static_cast<size_t>(n);
    }
    // The descriptor is closed before the rename, and a failed close counts as a failure, since
    // some file systems report write errors only then.
    if (put != bytes.size() || fd.Close() != 0 || rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The folder, made (mode 0700) with its parent when they are missing.
bool MakeFolder(const std::string& folder)
{
    // Makes one level of parent at most; anything above that must exist. The result is ignored
    // because the folder's own mkdir then shows whether the parent is there.
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0)
        mkdir(folder.substr(0, slash).c_str(), 0700);
    struct stat st;
    // EEXIST also arises when the name belongs to a plain file, hence the stat. It follows links,
    // so a link to a directory will do.
    return (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && stat(folder.c_str(), &st) == 0
        && S_ISDIR(st.st_mode);
}

// The faces' ranks of a character's answer.
std::vector<uint32_t> RanksOf(const FaceChoices& choices, const CachedCharacter& c)
{
    // A character's faces are positions in its own FaceChoices and mean nothing in another; ranks
    // are what Merge can compare across two.
    std::vector<uint32_t> ranks;
    for (uint16_t f : c.faces)
        ranks.push_back(choices.faces[f].rank);
    return ranks;
}

// older's answers with newer's over them, both made in one set-up; false
// when the two give one rank to two faces (then newer stands alone).
bool Merge(const FaceChoices& older, const FaceChoices& newer, FaceChoices* merged)
{
    // Ordered by rank, so the merged faces come out ascending, as ReadFaceCache demands.
    std::map<uint32_t, CachedFace> faces;
    for (const FaceChoices* choices : { &older, &newer }) {
        for (const CachedFace& f : choices->faces) {
            auto [it, added] = faces.try_emplace(f.rank, f);
            if (!added && (it->second.file != f.file || it->second.index != f.index || it->second.name != f.name))
                return false;
        }
    }
    std::map<uint32_t, uint16_t> numberOf;
    merged->faces.clear();
    for (auto& [rank, face] : faces) {
        // Faces get new positions. If older has ranks 10 and 30 and newer 20 and 30, the merged
        // ranks 10, 20, 30 are numbered 0, 1, 2, and a newer answer {0, 1} becomes {1, 2}.
        numberOf[rank] = static_cast<uint16_t>(merged->faces.size());
        merged->faces.push_back(face);
    }
    std::map<char32_t, std::pair<bool, std::vector<uint32_t>>> answers;
    for (const FaceChoices* choices : { &older, &newer }) {
        // older is walked first, so an answer of newer for the same character replaces it.
        for (const CachedCharacter& c : choices->characters)
            answers[c.character] = { c.found, RanksOf(*choices, c) };
    }
    merged->characters.clear();
    // The map yields each character once and in ascending order, which the reader checks and the
    // binary search in LookUpFaceChoices needs.
    for (auto& [character, answer] : answers) {
        CachedCharacter c { character, answer.first, {} };
        for (uint32_t rank : answer.second)
            c.faces.push_back(numberOf[rank]);
        merged->characters.push_back(std::move(c));
    }
    // Past this bound the 16-bit numbers above would have wrapped; the caller then discards the
    // merge and stores the fresh choices alone.
    return merged->faces.size() <= kMostFaces;
}

} // namespace

namespace {

// The magic, the body's length and checksum, and the body.
std::vector<BYTE> Framed(const BYTE (&magic)[8], const std::vector<BYTE>& body)
{
    // A body of 100 bytes gives a file of 124: 8 of magic, 8 of length, 8 of checksum, then the
    // body.
    Writer whole;
    whole.bytes.assign(std::begin(magic), std::end(magic));
    whole.Number(body.size(), 8);
    whole.Number(Checksum(body), 8);
    whole.bytes.insert(whole.bytes.end(), body.begin(), body.end());
    return whole.bytes;
}

// The body of framed bytes of this magic, whole and undamaged; empty
// otherwise.
std::span<const BYTE> Unframed(const BYTE (&magic)[8], std::span<const BYTE> bytes)
{
    // The size test must come first, because the comparison reads the magic's 8 bytes from the
    // input.
    if (bytes.size() < kHeaderBytes || bytes.size() > kMostFileBytes
        || !std::equal(std::begin(magic), std::end(magic), bytes.begin()))
        return {};
    Reader header(bytes.subspan(sizeof magic, kHeaderBytes - sizeof magic));
    uint64_t length = 0;
    uint64_t checksum = 0;
    header.Number(&length);
    header.Number(&checksum);
    const std::span<const BYTE> body = bytes.subspan(kHeaderBytes);
    // The length must match exactly, so both a truncated file and one with extra bytes are
    // refused. An empty body is refused too, since an empty result means failure to the callers.
    if (!header.AtEnd() || length != body.size() || body.empty() || checksum != Checksum(body))
        return {};
    return body;
}

// The order and widths here must match ReadIdentity. Without the path's characters a record takes
// 4 + 1 + 4 + 5 * 8 = 49 bytes, the kIdentityBytes that Count divides by; a new field changes that
// figure and the layout.
void WriteIdentity(Writer& out, const FileIdentity& f)
{
    out.String(f.path);
    out.Number(f.exists ? 1 : 0, 1);
    out.Number(f.mode, 4);
    out.Number(f.device, 8);
    out.Number(f.inode, 8);
    out.Number(f.size, 8);
    out.Number(static_cast<uint64_t>(f.modified), 8);
    out.Number(static_cast<uint64_t>(f.changed), 8);
}

// A file's record is at least its path's length and 45 bytes.
constexpr size_t kIdentityBytes = 49;

void ReadIdentity(Reader& in, FileIdentity* f)
{
    uint8_t exists = 0;
    uint64_t modified = 0;
    uint64_t changed = 0;
    in.String(&f->path, kMostPathBytes);
    in.Number(&exists);
    // Read at the width of the field's type: mode has to be 4 bytes wide, and device, inode and
    // size 8 each, to match WriteIdentity.
    in.Number(&f->mode);
    in.Number(&f->device);
    in.Number(&f->inode);
    in.Number(&f->size);
    in.Number(&modified);
    in.Number(&changed);
    f->exists = exists == 1;
    f->modified = static_cast<int64_t>(modified);
    f->changed = static_cast<int64_t>(changed);
    // A flag other than 0 or 1 marks a damaged record.
    if (exists > 1)
        in.Fail();
}

} // namespace

std::vector<BYTE> WriteFaceCache(const FaceCacheFile& file)
{
    Writer body;
    body.String(file.environment);
    body.Number(file.files.size(), 4);
    for (const FileIdentity& f : file.files)
        WriteIdentity(body, f);
    // Faces go before characters, because the reader checks each character's face numbers against
    // the number of faces already read.
    body.Number(file.choices.faces.size(), 4);
    for (const CachedFace& f : file.choices.faces) {
        body.String(f.file);
        body.Number(static_cast<uint32_t>(f.index), 4);
        body.String(f.name);
        body.Number(f.rank, 4);
    }
    body.Number(file.choices.characters.size(), 4);
    for (const CachedCharacter& c : file.choices.characters) {
        body.Number(c.character, 4);
        body.Number(c.found ? 1 : 0, 1);
        body.Number(c.faces.size(), 1);
        for (uint16_t f : c.faces)
            body.Number(f, 2);
    }
    return Framed(kMagic, body.bytes);
}

bool ReadFaceCache(std::span<const BYTE> bytes, FaceCacheFile* file)
{
    const std::span<const BYTE> body = Unframed(kMagic, bytes);
    if (body.empty())
        return false;
    try {
        Reader in(body);
        // Filled apart and moved out at the very end, so a failed read leaves *file as it was.
        FaceCacheFile read;
        in.String(&read.environment, kMostEnvironmentBytes);
        uint32_t count = 0;
        in.Count(&count, kMostFiles, kIdentityBytes);
        // A failed Count or element ends the loop through ok(), whatever value count holds.
        for (uint32_t i = 0; in.ok() && i < count; i++) {
            FileIdentity f;
            ReadIdentity(in, &f);
            read.files.push_back(std::move(f));
        }
        // The smallest face takes 16 bytes: two empty strings of 4 each, the index and the rank.
        in.Count(&count, kMostFaces, 16);
        for (uint32_t i = 0; in.ok() && i < count; i++) {
            CachedFace f;
            uint32_t index = 0;
            in.String(&f.file, kMostPathBytes);
            in.Number(&index);
            in.String(&f.name, kMostNameBytes);
            in.Number(&f.rank);
            f.index = static_cast<int32_t>(index);
            // Ranks must rise strictly, which also rules out duplicates. The face is still
            // appended after Fail, but the loop stops and the whole result is dropped.
            if (f.file.empty() || (!read.choices.faces.empty() && f.rank <= read.choices.faces.back().rank))
                in.Fail();
            read.choices.faces.push_back(std::move(f));
        }
        // The smallest character takes 6 bytes: 4 for the character, 1 for found and 1 for the
        // number of faces.
        in.Count(&count, kLastCharacter + 1, 6);
        const size_t faces = read.choices.faces.size();
        for (uint32_t i = 0; in.ok() && i < count; i++) {
            CachedCharacter c;
            uint32_t character = 0;
            uint8_t found = 0;
            uint8_t n = 0;
            in.Number(&character);
            in.Number(&found);
            in.Number(&n);
            c.character = static_cast<char32_t>(character);
            c.found = found == 1;
            // A found character needs at least one face, while one not found may have none.
            // Characters must rise strictly for the binary search in LookUpFaceChoices.
            if (character > kLastCharacter || found > 1 || (c.found && n == 0) || n > kMostFacesPerCharacter
                || (!read.choices.characters.empty() && c.character <= read.choices.characters.back().character))
                in.Fail();
            for (uint8_t k = 0; in.ok() && k < n; k++) {
                uint16_t f = 0;
                in.Number(&f);
                // Keeps every number inside the faces list, so code that indexes with it, such as
                // RanksOf, needs no check of its own.
                if (f >= faces || (!c.faces.empty() && f <= c.faces.back()))
                    in.Fail();
                c.faces.push_back(f);
            }
            read.choices.characters.push_back(std::move(c));
        }
        if (!in.AtEnd())
            return false;
        *file = std::move(read);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string EnvironmentOfFaces()
{
    std::string environment = "karvo " KARVO_VERSION;
    environment += '\0';
    // fontconfig's own, the folders its configuration names by them, the
    // locale it takes the default language from, and this program's
    // variable for another fontconfig library.
    for (const char* name :
        { "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "FC_DEBUG", "HOME", "XDG_CONFIG_HOME",
            "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "LC_ALL", "LC_CTYPE", "LANG", "KARVO_FONTCONFIG" }) {
        const char* value = secure_getenv(name);
        environment += name;
        // A variable set to nothing gives "LANG=" and an unset one "LANG-", so the two differ. The
        // NUL after each entry keeps a value from running into the next name.
        environment += value ? "=" + std::string(value) : std::string("-");
        environment += '\0';
    }
    // A configuration may match on the program's name.
    char self[kMostPathBytes];
    // readlink adds no terminator, so the length comes from n; on failure the path is empty.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken.
    environment += "program=" + path.substr(path.rfind('/') + 1);
    return environment;
}

FileIdentity IdentityOf(const std::string& path)
{
    FileIdentity identity;
    identity.path = path;
    struct stat st;
    // A file that cannot be examined still gets an identity with its path, which is how absence is
    // recorded.
    if (stat(path.c_str(), &st) != 0)
        return identity;
    identity.exists = true;
    identity.mode = st.st_mode;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.modified = Nanoseconds(st.st_mtim);
    // The change time moves even when a tool sets the modification time back after editing, so
    // such an edit is noticed.
    identity.changed = Nanoseconds(st.st_ctim);
    return identity;
}

std::string FaceCacheFolder()
{
    const std::string cache = XdgFolder("XDG_CACHE_HOME", ".cache");
    // An empty folder stays empty instead of becoming "/karvo"; callers take it to mean that there
    // is no cache.
    return cache.empty() ? cache : cache + "/karvo";
}

bool LookUpFaceChoices(std::span<const char32_t> characters, FaceChoices* choices)
{
    try {
        const std::string folder = FaceCacheFolder();
        if (folder.empty())
            return false;
        FaceCacheFile file;
        // The environment is compared first, which spares the file checks below when it already
        // differs.
        if (!ReadFaceCache(ReadCacheBytes(folder + "/" + kFileName), &file) || file.environment != EnvironmentOfFaces())
            return false;
        for (const FileIdentity& f : file.files) {
            if (IdentityOf(f.path) != f)
                return false;
        }
        const auto& known = file.choices.characters;
        // Every face is handed over, needed or not, because the characters refer to them by
        // position. From here on *choices is being changed, so a caller must ignore it when the
        // result is false.
        choices->faces = std::move(file.choices.faces);
        choices->characters.clear();
        for (char32_t c : characters) {
            const auto it = std::lower_bound(known.begin(), known.end(), c,
                [](const CachedCharacter& k, char32_t wanted) { return k.character < wanted; });
            // All or nothing: a single character without a stored answer makes the whole look-up
            // fail.
            if (it == known.end() || it->character != c)
                return false;
            choices->characters.push_back(*it);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RememberFaceChoices(const std::vector<std::string>& fontconfigPaths, const FaceChoices& fresh)
{
    try {
        const std::string folder = FaceCacheFolder();
        if (folder.empty() || fresh.faces.size() > kMostFaces)
            return;
        FaceCacheFile file;
        file.environment = EnvironmentOfFaces();
        // stat follows this link to the running program, so replacing the program's file also
        // invalidates the answers.
        std::vector<std::string> paths = { "/proc/self/exe" };
        paths.insert(paths.end(), fontconfigPaths.begin(), fontconfigPaths.end());
        const std::vector<std::string> user = UserConfigurationPaths();
        paths.insert(paths.end(), user.begin(), user.end());
        for (const CachedFace& f : fresh.faces)
            paths.push_back(f.file);
        std::set<std::string> seen;
        for (const std::string& path : paths) {
            // Each path is recorded once. One longer than kMostPathBytes is left out because the
            // reader would refuse the entire file over it.
            if (path.size() <= kMostPathBytes && seen.insert(path).second)
                file.files.push_back(IdentityOf(path));
        }
        // The answers there still hold when every file they were made
        // from is as it was; the two then hold together, made from both
        // lists of files.
        FaceCacheFile old;
        bool holds
            = ReadFaceCache(ReadCacheBytes(folder + "/" + kFileName), &old) && old.environment == file.environment;
        // Stops at the first file that has changed, since one is enough to distrust all the older
        // answers.
        for (size_t k = 0; holds && k < old.files.size(); k++)
            holds = IdentityOf(old.files[k].path) == old.files[k];
        if (holds && Merge(old.choices, fresh, &file.choices)) {
            // The older answers depend on their own files, so those join the list. Their
            // identities were just found equal to the disk and need no second look.
            for (FileIdentity& f : old.files) {
                if (seen.insert(f.path).second)
                    file.files.push_back(std::move(f));
            }
        } else {
            // Also overwrites whatever a failed Merge left behind in file.choices.
            file.choices = fresh;
        }
        // ReadFaceCache would refuse a longer list, so the existing file is left in place instead.
        if (file.files.size() > kMostFiles)
            return;
        if (!MakeFolder(folder))
            return;
        // The result is ignored: if nothing could be written, the next run merely has more to work
        // out.
        ReplaceFile(folder, kFileName, WriteFaceCache(file));
    } catch (const std::bad_alloc&) {
        // the next run chooses again
    }
}

std::vector<BYTE> WriteCachedCut(const CachedCut& cut)
{
    Writer body;
    body.String(cut.environment);
    WriteIdentity(body, cut.face);
    body.Number(static_cast<uint32_t>(cut.index), 4);
    // Written before the glyphs, since the reader checks every glyph's character against this
    // list.
    body.Number(cut.characters.size(), 4);
    for (char32_t c : cut.characters)
        body.Number(c, 4);
    body.Number(cut.libraries.size(), 4);
    for (const FileIdentity& f : cut.libraries)
        WriteIdentity(body, f);
    body.String(cut.subset.name);
    body.Number(cut.subset.unitsPerEm, 2);
    body.Number(cut.subset.glyphs.size(), 4);
    for (const auto& [c, glyph] : cut.subset.glyphs) {
        body.Number(c, 4);
        body.Number(glyph, 2);
    }
    body.Number(cut.subset.sfnt.size(), 4);
    body.bytes.insert(body.bytes.end(), cut.subset.sfnt.begin(), cut.subset.sfnt.end());
    return Framed(kCutMagic, body.bytes);
}

bool ReadCachedCut(std::span<const BYTE> bytes, CachedCut* cut)
{
    const std::span<const BYTE> body = Unframed(kCutMagic, bytes);
    if (body.empty())
        return false;
    try {
        Reader in(body);
        CachedCut read;
        in.String(&read.environment, kMostEnvironmentBytes);
        ReadIdentity(in, &read.face);
        uint32_t index = 0;
        in.Number(&index);
        read.index = static_cast<int32_t>(index);
        uint32_t count = 0;
        in.Count(&count, kLastCharacter + 1, 4);
        for (uint32_t i = 0; in.ok() && i < count; i++) {
            uint32_t c = 0;
            in.Number(&c);
            // Strictly ascending order is required here because the binary search over these
            // characters below depends on it.
            if (c > kLastCharacter || (!read.characters.empty() && c <= read.characters.back()))
                in.Fail();
            read.characters.push_back(static_cast<char32_t>(c));
        }
        in.Count(&count, kMostFiles, kIdentityBytes);
        for (uint32_t i = 0; in.ok() && i < count; i++) {
            FileIdentity f;
            ReadIdentity(in, &f);
            read.libraries.push_back(std::move(f));
        }
        in.String(&read.subset.name, kMostNameBytes);
        in.Number(&read.subset.unitsPerEm);
        // Each entry takes 6 bytes, 4 for the character and 2 for the glyph. Glyph 0 is refused
        // below: in a font it is the glyph shown for missing characters.
        in.Count(&count, kLastCharacter + 1, 6);
        for (uint32_t i = 0; in.ok() && i < count; i++) {
            uint32_t c = 0;
            uint16_t glyph = 0;
            in.Number(&c);
            in.Number(&glyph);
            // The glyphs are some of the characters, in their order.
            if (c > kLastCharacter || glyph == 0
                || (!read.subset.glyphs.empty() && c <= read.subset.glyphs.back().first)
                || !std::binary_search(read.characters.begin(), read.characters.end(), static_cast<char32_t>(c)))
                in.Fail();
            read.subset.glyphs.emplace_back(static_cast<char32_t>(c), glyph);
        }
        std::span<const BYTE> sfnt;
        // Count has already held the length to the bytes left, and Bytes gives a view of them that
        // is copied into the subset.
        if (in.Count(&count, static_cast<uint32_t>(kMostCutBytes), 1) && in.Bytes(count, &sfnt))
            read.subset.sfnt.assign(sfnt.begin(), sfnt.end());
        // A cut without a name or without font data is of no use and counts as damaged.
        if (!in.AtEnd() || read.subset.name.empty() || read.subset.sfnt.empty())
            return false;
        *cut = std::move(read);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The name of the file of a face's cut down to characters.
std::string CutFileName(
    const std::string& environment, const std::string& file, int32_t index, std::span<const char32_t> characters)
{
    // The strings carry their lengths, so "ab" with "c" and "a" with "bc" give different keys. The
    // order of the characters counts as well.
    Writer key;
    key.String(environment);
    key.String(file);
    key.Number(static_cast<uint32_t>(index), 4);
    for (char32_t c : characters)
        key.Number(c, 4);
    const uint64_t h = Checksum(key.bytes);
    static const char kDigits[] = "0123456789abcdef";
    std::string name = kCutPrefix;
    // Takes 4 bits at a time from the top, keeping leading zeros: a checksum of 0x1F gives
    // fourteen zeros and then "1f".
    for (int shift = 60; shift >= 0; shift -= 4)
        name += kDigits[(h >> shift) & 15];
    return name;
}

// Removes the oldest cuts' files of folder past the most there may be.
void PruneCuts(const std::string& folder)
{
    Directory dir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<int64_t, std::string>> cuts;
    while (const char* name = dir.Next()) {
        struct stat st;
        // sizeof counts the NUL, so one less compares just the prefix. The face cache and the
        // hidden temporary files do not match it and are left alone.
        if (strncmp(name, kCutPrefix, sizeof kCutPrefix - 1) == 0 && fstatat(dir.fd(), name, &st, 0) == 0)
            cuts.emplace_back(Nanoseconds(st.st_mtim), name);
    }
    if (cuts.size() <= kMostCuts)
        return;
    // Sorts by modification time, then by name for equal times. Look-ups do not write to the
    // files, so the oldest written go first, not the least used.
    std::sort(cuts.begin(), cuts.end());
    // Written as a sum because a difference of unsigned sizes could wrap. With 50 cuts, k runs
    // over 0 and 1, and 48 remain.
    for (size_t k = 0; k + kMostCuts < cuts.size(); k++)
        unlinkat(dir.fd(), cuts[k].second.c_str(), 0);
}

} // namespace

bool LookUpCut(const std::string& file, int32_t index, std::span<const char32_t> characters, FontSubset* subset)
{
    try {
        const std::string folder = FaceCacheFolder();
        if (folder.empty())
            return false;
        const std::string environment = EnvironmentOfFaces();
        CachedCut cut;
        // The file name is just a checksum of the key and two keys may share it, so the
        // environment, path, index and characters are compared in full. The face's file must also
        // be unchanged on disk.
        if (!ReadCachedCut(ReadCacheBytes(folder + "/" + CutFileName(environment, file, index, characters)), &cut)
            || cut.environment != environment || cut.face.path != file || cut.index != index
            || !std::equal(cut.characters.begin(), cut.characters.end(), characters.begin(), characters.end())
            || IdentityOf(file) != cut.face)
            return false;
        // The recorded libraries must be as they were too, or the cut is made again.
        for (const FileIdentity& f : cut.libraries) {
            if (IdentityOf(f.path) != f)
                return false;
        }
        *subset = std::move(cut.subset);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RememberCut(const std::string& file, int32_t index, std::span<const char32_t> characters, const FontSubset& subset,
    const std::vector<std::string>& libraries)
{
    try {
        const std::string folder = FaceCacheFolder();
        // The layout has no place for clusters, so a subset that has them would come back
        // incomplete; it is not stored.
        if (folder.empty() || subset.sfnt.empty() || subset.sfnt.size() > kMostCutBytes || !subset.clusters.empty())
            return;
        CachedCut cut;
        cut.environment = EnvironmentOfFaces();
        cut.face = IdentityOf(file);
        cut.index = index;
        // The characters must be ascending and without duplicates, or ReadCachedCut refuses the
        // file and the cut is not found again.
        cut.characters.assign(characters.begin(), characters.end());
        for (const std::string& path : libraries)
            cut.libraries.push_back(IdentityOf(path));
        cut.subset = subset;
        if (!cut.face.exists || !MakeFolder(folder))
            return;
        // Pruning follows a successful write, the one step here that can add to the number of
        // cuts.
        if (ReplaceFile(folder, CutFileName(cut.environment, file, index, characters).c_str(), WriteCachedCut(cut)))
            PruneCuts(folder);
    } catch (const std::bad_alloc&) {
        // the next run cuts it again
    }
}
