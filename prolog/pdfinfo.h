// The information dictionary of the PDF the engine writes: who made it,
// the name of its first document, its date.
#pragma once

#include <string>
#include <string_view>

// The dictionary's body, "<< ... >>": /Title title (a file's name as it
// was given, UTF-8 or bytes of another set), /Creator and /Producer
// KARVO and its version, /CreationDate date ("D:YYYYMMDDHHmmSSZ").
std::string PdfInfoDictionary(std::string_view title, std::string_view date);

// text as a PDF text string: its bytes in parentheses when it is
// printable ASCII, else UTF-16BE with its byte order mark in hexadecimal
// digits, each byte that is no part of a UTF-8 character U+FFFD.
std::string PdfTextString(std::string_view text);
