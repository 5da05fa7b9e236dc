// What the fuzz targets share: a scratch folder for the run, whole-file
// reads and writes, the output channel on the calling thread, and the
// check that stops the run.
#pragma once

#include "platform/types.h"

#include <functional>
#include <optional>
#include <string>

// A folder under $TMPDIR (or /tmp) made on first use and removed when the
// process exits; one per process, so runs side by side do not meet.
const std::string& ScratchFolder();

void WriteBytes(const std::string& path, const void* data, size_t size);
std::string ReadBytes(const std::string& path);

// What write() puts out through OutWrite and OutNewline, with the job
// going on (keepPrinting 1), run on the calling thread.
std::string CaptureOutput(const std::function<void()>& write);

struct DocumentCharset;

// The body of the file input, as PRINTIT converts it with PrintJob's
// settings, through a stream buffer of buffer bytes; charset as ConvertBody
// takes it, and turns, when given, as ConvertBodyTurning does.
std::string ConvertFile(const std::string& input, size_t buffer, const DocumentCharset* charset = nullptr,
    std::optional<ULONG> turns = std::nullopt);

// Prints why and aborts, which libFuzzer takes as a crash and keeps the
// input.
[[noreturn]] void Violation(const char* what, const std::string& detail = {});

#define FUZZ_CHECK(condition, ...)                                                                                     \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Violation(#condition __VA_OPT__(, ) __VA_ARGS__);                                                          \
    } while (0)
