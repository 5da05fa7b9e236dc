// The two pieces of PDF syntax every content stream of the writer uses.
#pragma once

#include <string>
#include <string_view>

// text (code bytes) as a PDF string with its parentheses, appended to out.
void AppendPdfString(std::string* out, std::string_view text);

// A number as PDF writes it: at most four decimals, no trailing zeros.
void AppendPdfNumber(std::string* out, double value);
