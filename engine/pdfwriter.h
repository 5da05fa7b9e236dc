// PDF written by the engine itself: one PDF of all the documents of a
// job, the FILE port's output. The body of each document is converted as
// for a DSC document (the job's codes have dsc 1) and its bytes go to a
// sink stream instead of a file; the writer reads the lines the body
// writes ("N KarvoPage", "(text) show crlf ", "feed", "KarvoPageEnd") and
// makes a page of each sheet as it ends, so memory stays flat. The prolog
// is not written: the writer is set up from the Document it would be
// written from. Each document has its own two fonts (Courier and
// Helvetica-Bold as URW's faces, cut down to its codes) and a CID font
// for each system font face its characters print from (pdfcidfont.h),
// written after its last page; the page tree, the cross-reference table
// and the trailer end the file.
#pragma once

#include "platform/stream.h"
#include "platform/types.h"
#include "prolog/document.h"

#include <atomic>
#include <string>

// On the user-interface thread, before the job: the FILE port's
// documents go to the PDF writer, into OutputFileName (or what
// OutputReplacement names). Ends what a job before left.
void BeginPdfWriting();

// Whether the documents go to the PDF writer.
bool PdfWriting();

// On the print thread, for each document, once its input is open: opens
// the PDF's output at name in mode at the first document ("wb", "ab"),
// then gives the stream the body is to be written to in *body. NO_ERROR,
// or why the output could not be opened, with *cause.
USHORT PdfOpenDocument(const char* name, const char* mode, HSTREAM* body, std::string* cause);

// Whether the PDF's output is the open input file.
bool PdfOutputIsFile(HFILE file);

// Begins the document, as OutProlog would: its pages are drawn with
// doc's codes, texts and character set. NO_ERROR, or why the fonts it
// needs are not there, with *cause.
USHORT PdfBeginDocument(const Document& doc, std::string* cause);

// After the body stream is closed: the document's fonts. NO_ERROR, or
// why they could not be made or written, with *cause.
USHORT PdfEndDocument(std::string* cause);

// After the job, on the user-interface thread: with keep, the PDF is
// ended (pages, cross-reference table, trailer) and its output closed;
// without, the output is abandoned. NO_ERROR, or the output's failure
// with *cause. A job that wrote no document leaves nothing to end. The
// waits of the output (a pipe, a FIFO) give up once *stopFlag is 0.
USHORT FinishPdfWriting(bool keep, const std::atomic<USHORT>* stopFlag, std::string* cause);
