// The faces the system's fonts gave a document's characters, remembered
// between runs in $XDG_CACHE_HOME/karvo/faces (~/.cache/karvo/faces when
// the variable is unset), so that a later run with the same fontconfig
// set-up chooses them again without loading fontconfig.
//
// The file says what the answer was made of: the variables fontconfig
// reads, the program's version and binary, and each configuration file,
// font and cache folder and face file as a run saw them (kind, size,
// times, inode). A run that sees any of them otherwise takes the file for
// a miss. The file is written to a new name and renamed over the old, so
// that a run never reads another's half; one that is damaged, cut short
// or hostile is read with every length and number checked against the
// bytes there, and is a miss too.
#pragma once

#include "platform/fonts.h"
#include "platform/types.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A face that claimed some of the characters: its file, its face in the
// file, its PostScript name as the subsets carry it, and its place in
// fontconfig's order of faces (lower first).
struct CachedFace {
    std::string file;
    int32_t index = 0;
    std::string name;
    uint32_t rank = 0;
};

// What became of one character: the faces that claimed it (numbers into
// FaceChoices::faces, in ascending rank), and whether the last of them
// had a glyph for it (else no face had).
struct CachedCharacter {
    char32_t character = 0;
    bool found = false;
    std::vector<uint16_t> faces;
};

struct FaceChoices {
    std::vector<CachedFace> faces;           // ascending rank, no two the same
    std::vector<CachedCharacter> characters; // ascending, no two the same
};

// A path as a run saw it: missing, or its kind, size, change times and
// inode.
struct FileIdentity {
    std::string path;
    bool exists = false;
    uint32_t mode = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0; // nanoseconds since the epoch
    int64_t changed = 0;  // of the inode, nanoseconds since the epoch

    bool operator==(const FileIdentity&) const = default;
};

// The file's contents.
struct FaceCacheFile {
    std::string environment; // the variables and version, as EnvironmentOfFaces gives them
    std::vector<FileIdentity> files;
    FaceChoices choices;
};

// The cache file's bytes of file.
std::vector<BYTE> WriteFaceCache(const FaceCacheFile& file);

// Reads bytes as a cache file into *file: false for anything but a whole,
// undamaged file of this version, whose lists keep their order and whose
// face numbers are in range. Never reads outside bytes.
bool ReadFaceCache(std::span<const BYTE> bytes, FaceCacheFile* file);

// What fontconfig's answer depends on besides its files, and what the
// answer was made by: the variables it reads, the locale's, the program's
// name and version.
std::string EnvironmentOfFaces();

// The identity of path now (not following a last symbolic link).
FileIdentity IdentityOf(const std::string& path);

// The choices remembered for every one of characters (ascending), into
// *choices, when the cache file is there, whole, and made where the
// environment and every file it names are as they are now; false
// otherwise. Never writes.
bool LookUpFaceChoices(std::span<const char32_t> characters, FaceChoices* choices);

// Remembers fresh (choices made with fontconfig just now, whose
// configuration and folders are fontconfigPaths), merged with what the
// cache holds when that was made in the same set-up. Says nothing when
// the cache cannot be written: a later run chooses the faces again.
void RememberFaceChoices(const std::vector<std::string>& fontconfigPaths, const FaceChoices& fresh);

// The folder of the cache, empty when no home or cache folder is known.
std::string FaceCacheFolder();

// A face cut down to some characters, remembered beside the choices, a
// file each (the most recent some dozens kept): the face's file as it
// was, the characters asked for, the subsetter's libraries as they were,
// and the cut.
struct CachedCut {
    std::string environment; // as EnvironmentOfFaces gives it
    FileIdentity face;
    int32_t index = 0;
    std::vector<char32_t> characters;
    std::vector<FileIdentity> libraries;
    FontSubset subset; // of no shaped clusters
};

// The bytes of a cut's file, and the cut of a file's bytes, as the
// choices' are read: false for anything but a whole, undamaged file.
std::vector<BYTE> WriteCachedCut(const CachedCut& cut);
bool ReadCachedCut(std::span<const BYTE> bytes, CachedCut* cut);

// The cut of the face (file, index) down to characters made by an earlier
// run, into *subset, when the face and the libraries are as they were
// then; false otherwise.
bool LookUpCut(const std::string& file, int32_t index, std::span<const char32_t> characters, FontSubset* subset);

// Remembers subset, the cut of the face (file, index) down to characters
// by the libraries whose files are libraries. Says nothing when it
// cannot be written.
void RememberCut(const std::string& file, int32_t index, std::span<const char32_t> characters, const FontSubset& subset,
    const std::vector<std::string>& libraries);
