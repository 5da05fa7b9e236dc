// The print thread.
#pragma once

// Prints the files of FileList in order, each as a document of its own,
// and once the job has ended, its files closed, posts WM_JOBDONE to the
// job's owner and returns. The argument is the address of PrintJob.
void PRINTIT(void* job);

// Starts PRINTIT on a thread of its own with the address of PrintJob.
// keepPrinting must be 1; on failure it is set back to 0. Once WM_JOBDONE
// has arrived, the owner calls JoinPrintThread before it reports the job
// or starts another; a print thread not joined yet is joined here first.
bool StartPrintThread();

// Waits for the end of the print thread, which has posted WM_JOBDONE;
// returns at once when no print thread is left to join.
void JoinPrintThread();

// For the tests: when set, PRINTIT calls it with the index of each file
// whose document has begun (its input and output open, its prolog
// written), to fail there as an allocation or a library would. NULL in
// the programs, where it costs one test of a pointer a document.
extern void (*DocumentBegunHook)(int file);
