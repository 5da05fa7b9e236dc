// Process services for a program without windows: stop signals, pipes,
// terminals.
#pragma once

#include "platform/types.h"

#include <string>
#include <string_view>

// Calls handler when the user interrupts (Ctrl-C), the process is asked
// to terminate (SIGTERM) or its terminal goes (SIGHUP: a window closed, an
// ssh session dropped). The handler runs as a signal handler: it may only
// store to lock-free atomics. Every such signal calls it again and does
// nothing more: the first one has asked for the stop, and a second one
// must not cut the cleanup short (only SIGKILL does). A SIGHUP that was
// ignored when the program started (nohup) stays ignored.
void SetStopHandler(void (*handler)());

// A write to a closed pipe fails with ERROR_BROKEN_PIPE, and one past the
// file size limit with "File too large", instead of ending the process.
// Whether SIGPIPE was ignored before is kept for EndAsClosedPipeWriter.
void IgnoreWriteSignals();

// Writes text to standard output whole; NO_ERROR, or why not
// (ERROR_BROKEN_PIPE when its reader has gone, ERROR_DISK_FULL for
// /dev/full).
USHORT WriteStandardOutput(std::string_view text);

// Whether standard output is a pipe or a socket whose reader has gone, so
// that every write to it fails with ERROR_BROKEN_PIPE.
BOOL StandardOutputReaderGone();

// Ends the process as a program that writes to a closed pipe ends in a
// pipeline (cat, sort, grep): killed by SIGPIPE, without a word, which a
// shell shows as status 141. Returns, doing nothing, when SIGPIPE was
// ignored as the program started: its caller asked to see the failure,
// which is then reported as any other.
void EndAsClosedPipeWriter();

// The path the program was started by, as its starter gave it to the
// system (a symbolic link's own name, not the file it points at), where
// argv[0] may be anything: the print server sets it to the printer's
// name. Empty when the system does not say.
std::string ExecutedPath();

enum class StdStream { Input = 0, Output = 1, Error = 2 };
BOOL IsTerminal(StdStream stream);

// Information about a file by name (kStandardInputName: descriptor 0);
// FALSE when it cannot be examined.
struct FileIdentity {
    uint64_t device;
    uint64_t inode;
    BOOL regular;
    BOOL directory;
    BOOL readable; // by this user, as far as its mode says
};
BOOL QueryFileIdentity(const char* name, FileIdentity* identity);

// The process's working directory as a Linux path; FALSE when it does not
// fit size bytes.
BOOL QueryWorkingDirectory(char* buffer, size_t size);

// name with a leading "~" or "~USER" turned into that home folder, as a
// shell turns it: "~" and "~/x" are the user's own ($HOME, else the
// password database's), "~ann/x" is ann's. Any other name, and one whose
// user has no home known here, comes back as it is.
std::string ExpandHomeFolder(const std::string& name);
