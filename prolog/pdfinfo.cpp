/*
 * Builds the body of a PDF information dictionary as one string. The title and the program's name
 * go through PdfTextString, which picks the literal or the hexadecimal form by the bytes it finds;
 * the date goes between parentheses as it comes, so it must need no escaping.
 */
#include "prolog/pdfinfo.h"

#include "platform/utf8.h"
#include "prolog/pdfsyntax.h"
#include "prolog/version.h"

#include <cstdio>

namespace {

void AppendUnit(std::string* out, unsigned unit)
{
    char digits[8];
    snprintf(digits, sizeof digits, "%04X", unit & 0xFFFF);
    out->append(digits);
}

} // namespace

std::string PdfTextString(std::string_view text)
{
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c >= 0x20 && c < 0x7F;
    std::string out;
    if (ascii) {
        AppendPdfString(&out, text);
        return out;
    }
    out = "<FEFF";
    const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
    const BYTE* end = p + text.size();
    while (p < end) {
        char32_t c = *p;
        unsigned length = 1;
        if (c >= 0x80) {
            length = DecodeUtf8Sequence(p, static_cast<size_t>(end - p), &c);
            // A failed decode uses up one byte only, so the byte after it gets its own try as the
            // start of a character.
            if (length == 0) {
                c = 0xFFFD;
                length = 1;
            }
        }
        p += length;
        // Past U+FFFF a character takes two units: U+1F600 less 10000 is F600, whose upper bits 3D
        // give D83D and whose lower ten bits 200 give DE00.
        if (c > 0xFFFF) {
            AppendUnit(&out, 0xD800 + ((c - 0x10000) >> 10));
            AppendUnit(&out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            AppendUnit(&out, c);
        }
    }
    out += '>';
    return out;
}

std::string PdfInfoDictionary(std::string_view title, std::string_view date)
{
    const std::string karvo = PdfTextString(std::string("KARVO ") + kKarvoVersion);
    return "<< /Title " + PdfTextString(title) + " /Creator " + karvo + " /Producer " + karvo + " /CreationDate ("
        + std::string(date) + ") >>";
}
