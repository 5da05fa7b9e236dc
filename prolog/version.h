// The version of KARVO, in one place: the documents' creator, --version
// and the About box.
#pragma once

constexpr char kKarvoVersion[] = "2.00";
