// The print thread.
#pragma once

// Prints the files of FileList in order, each as a document of its own,
// then posts WM_JOBDONE to the job's owner and ends the thread. The
// argument is the address of PrintJob. Never returns to a caller.
void PRINTIT(void* job);

