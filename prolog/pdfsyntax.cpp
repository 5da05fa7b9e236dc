/*
 * Appends strings and numbers in PDF notation to the caller's buffer, keeping what it already
 * holds.
 */
#include "prolog/pdfsyntax.h"

#include <cmath>
#include <cstdio>

void AppendPdfString(std::string* out, std::string_view text)
{
    out->push_back('(');
    for (unsigned char c : text) {
        if (c == '\\' || c == '(' || c == ')') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char octal[5];
            // Three digits are written even for small codes, so a digit that follows stays text: a
            // tab and a 7 become \0117.
            snprintf(octal, sizeof octal, "\\%03o", c);
            out->append(octal);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    out->push_back(')');
}

void AppendPdfNumber(std::string* out, double value)
{
    char text[32];
    const double rounded = std::round(value * 10000) / 10000;
    // Replacing a rounded zero turns -0.00001 into 0 instead of -0.
    snprintf(text, sizeof text, "%.4f", rounded == 0 ? 0.0 : rounded);
    std::string_view s(text);
    if (s.find('.') != std::string_view::npos) {
        while (s.back() == '0')
            s.remove_suffix(1);
        if (s.back() == '.')
            s.remove_suffix(1);
    }
    out->append(s);
}
