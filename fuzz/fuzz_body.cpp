// The body conversion on arbitrary text. The first byte chooses the
// settings: bits 0-3 the tab index (taken modulo 9), bit 4 line numbers,
// bit 5 form feeds, and bits 6-7 the output buffer (64 KiB, 1, 13 or 200
// bytes, so that the pieces split at every place); the rest is the text.
// ConvertBody runs on this thread with the print thread's state set as
// PRINTIT sets it for a file, reading a real input file and writing a
// real output file.
//
// Checked: every line ends in CR LF; every body line is "feed" or
// "(" text ") show crlf " with "(", ")" and "\" escaped and at most 81
// characters (an escape pair counts one); 0x04 occurs once, as the last
// byte, after "lastpage" CR LF; and the body is the same as with a
// 13-byte buffer.
#include "engine/body.h"
#include "engine/output.h"
#include "fuzz/fuzzlib.h"
#include "platform/files.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kShowCrlf = ") show crlf ";
constexpr std::string_view kEnd = "lastpage\r\n\x04";

void CheckTextLine(std::string_view line)
{
    const std::string text(line);
    FUZZ_CHECK(line.size() >= 1 + kShowCrlf.size() && line.front() == '(' && line.ends_with(kShowCrlf), text);
    std::string_view inside = line.substr(1, line.size() - 1 - kShowCrlf.size());
    size_t characters = 0;
    for (size_t i = 0; i < inside.size(); i++, characters++) {
        char c = inside[i];
        FUZZ_CHECK(c != '(' && c != ')', text);
        if (c == '\\') {
            FUZZ_CHECK(i + 1 < inside.size(), text);
            char escaped = inside[++i];
            FUZZ_CHECK(escaped == '\\' || escaped == '(' || escaped == ')', text);
        }
    }
    FUZZ_CHECK(characters <= static_cast<size_t>(kLineWidth), text);
}

void CheckBody(const std::string& out)
{
    FUZZ_CHECK(out.ends_with(kEnd), out.substr(out.size() < 40 ? 0 : out.size() - 40));
    FUZZ_CHECK(out.find(static_cast<char>(EndOfJobByte)) == out.size() - 1);
    // CR and LF only as a pair, at the end of a line.
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\r')
            FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '\n');
        if (out[i] == '\n')
            FUZZ_CHECK(i > 0 && out[i - 1] == '\r');
    }
    std::string_view rest(out.data(), out.size() - kEnd.size());
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        FUZZ_CHECK(end != std::string_view::npos);
        std::string_view line = rest.substr(0, end);
        if (line != "feed")
            CheckTextLine(line);
        rest.remove_prefix(end + 2);
    }
}

// The body of the file input, as PRINTIT converts it, through a stream
// buffer of buffer bytes.
std::string Convert(const std::string& input, size_t buffer)
{
    SetStreamBufferSize(buffer);
    PrintThreadState& t = PrintThread;
    t = PrintThreadState {};
    t.job = &PrintJob;
    t.tabWidth = static_cast<USHORT>(PrintJob.tabIndex + 2);
    t.numberLines = PrintJob.lineNumbers;
    t.lineNumber = 0;
    t.column = -1;
    USHORT action;
    FUZZ_CHECK(DosOpen2(input.c_str(), &t.inputFile, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0)
        == 0);
    std::string out = CaptureOutput(ConvertBody);
    FUZZ_CHECK(t.readError == 0);
    DosClose(t.inputFile);
    t.inputFile = 0;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const BYTE choice = data[0];
    PrintJob.tabIndex = static_cast<USHORT>((choice & 0x0F) % 9);
    PrintJob.lineNumbers = (choice >> 4) & 1;
    PrintJob.formFeeds = (choice >> 5) & 1;
    static const size_t kBufferSizes[4] = { 65536, 1, 13, 200 };

    const std::string input = ScratchFolder() + "/in.txt";
    WriteBytes(input, data + 1, size - 1);

    const std::string out = Convert(input, kBufferSizes[choice >> 6]);
    CheckBody(out);
    // A 13-byte buffer never has room for a piece written in place, so
    // every byte goes through OutWrite: the same body either way.
    if (kBufferSizes[choice >> 6] != 13)
        FUZZ_CHECK(Convert(input, 13) == out, out.substr(0, 200));
    return 0;
}
