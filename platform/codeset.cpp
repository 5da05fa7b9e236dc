#include "platform/codeset.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
const size_t kFailed = static_cast<size_t>(-1);

// iconv itself takes an empty name for the locale's set and reads options
// after "//"; a name here is a set's name and nothing else.
bool PlainName(const char* name)
{
    return name && name[0] != '\0' && !strchr(name, '/');
}

iconv_t OpenToUtf8(const char* name, const char* to = "UTF-8")
{
    return PlainName(name) ? iconv_open(to, name) : kClosed;
}

} // namespace

bool CodesetKnown(const char* name)
{
    iconv_t cd = OpenToUtf8(name);
    if (cd == kClosed)
        return false;
    iconv_close(cd);
    return true;
}

std::string LocaleCodeset()
{
    // A locale of its own rather than setlocale, which would change how
    // the whole process reads characters.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return "ANSI_X3.4-1968";
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset;
}

bool EightBitCharacters(const char* name, std::array<char32_t, 256>* table)
{
    // UTF-32 in the machine's order has no byte-order mark.
    iconv_t cd = OpenToUtf8(name, std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE");
    if (cd == kClosed)
        return false;
    bool eightBit = true;
    bool beyondAscii = false;
    for (int b = 0; b < 256 && eightBit; b++) {
        char byte = static_cast<char>(b);
        char32_t character[2] = {};
        char* in = &byte;
        size_t inLeft = 1;
        char* out = reinterpret_cast<char*>(character);
        size_t outLeft = sizeof character;
        const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        const size_t made = sizeof character - outLeft;
        if (r == kFailed && errno == EILSEQ) {
            (*table)[b] = kNoCharacter;
        } else if (r == kFailed || made != sizeof(char32_t)) {
            // A byte that opens a longer sequence, shifts a state, or
            // stands for more than one character.
            eightBit = false;
        } else {
            (*table)[b] = character[0];
            beyondAscii |= b >= 0x80;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return eightBit && beyondAscii;
}

struct CodesetConverter::State {
    iconv_t cd = kClosed;
    // The start of a sequence cut at the end of the last piece.
    std::string pending;
};

CodesetConverter::CodesetConverter()
    : state_(std::make_unique<State>())
{
}

CodesetConverter::~CodesetConverter()
{
    if (state_->cd != kClosed)
        iconv_close(state_->cd);
}

bool CodesetConverter::Open(const char* name)
{
    if (state_->cd != kClosed)
        iconv_close(state_->cd);
    state_->pending.clear();
    state_->cd = OpenToUtf8(name);
    return state_->cd != kClosed;
}

void CodesetConverter::Convert(const BYTE* text, size_t size, std::string* out)
{
    State& s = *state_;
    std::string joined;
    const char* in = reinterpret_cast<const char*>(text);
    if (!s.pending.empty()) {
        joined = std::move(s.pending);
        joined.append(in, size);
        s.pending.clear();
        in = joined.data();
        size = joined.size();
    }
    char buffer[4096];
    while (size > 0) {
        char* made = buffer;
        size_t room = sizeof buffer;
        const size_t r = iconv(s.cd, const_cast<char**>(&in), &size, &made, &room);
        out->append(buffer, static_cast<size_t>(made - buffer));
        if (r != kFailed || errno == E2BIG)
            continue;
        if (errno == EINVAL) {
            s.pending.assign(in, size);
            return;
        }
        // EILSEQ, or anything else the converter cannot get past: the
        // byte is no character, and the text goes on after it.
        out->push_back(static_cast<char>(kInvalidByteMark));
        in++;
        size--;
    }
}

void CodesetConverter::Finish(std::string* out)
{
    State& s = *state_;
    out->append(s.pending.size(), static_cast<char>(kInvalidByteMark));
    s.pending.clear();
    char buffer[64];
    char* made = buffer;
    size_t room = sizeof buffer;
    if (iconv(s.cd, nullptr, nullptr, &made, &room) != kFailed)
        out->append(buffer, static_cast<size_t>(made - buffer));
}
