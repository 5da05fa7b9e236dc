// The version of KARVO and its copyright, in one place: the documents'
// creator, --version, the About box. CMakeLists.txt reads the version
// from here for the build; the manual pages, the metainfo and
// debian/changelog repeat it, and tests/version_test.sh holds them to it.
// Macros, so that string literals in fixed records can be made of them.
#pragma once

#define KARVO_VERSION "2.00"
#define KARVO_COPYRIGHT "Copyright (c) 2027 The KARVO developers"

constexpr char kKarvoVersion[] = KARVO_VERSION;
constexpr char kKarvoCopyright[] = KARVO_COPYRIGHT;
