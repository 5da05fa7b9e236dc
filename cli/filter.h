// karvo-print as a filter of a CUPS print server. Run under the name
// texttokarvo (a symbolic link in the server's filter folder), it takes
// the arguments the server gives its filters, "job user title copies
// options [file]", and prints the job's text on standard output as
// karvo-print prints it with the options the job asks for: the filter is
// a command line made from the job, parsed and run as any other.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr char kFilterName[] = "texttokarvo";

// Whether the program runs as the filter: started by a path whose last
// part is texttokarvo (executed), or so named in argv[0] when the system
// does not say how it was started.
bool RunsAsFilter(std::string_view executed, std::string_view argv0);

// The karvo-print command line, argv[0] included, that prints what a
// filter's arguments ask for (argv as main has it):
// - the start values, not the settings saved for the server's user;
// - the job's title as every document's name (--title);
// - the job's options: "karvo-" and a setting's command-line name
//   (karvo-layout=2, karvo-border=thin, karvo-line-numbers,
//   nokarvo-date-stamp) or karvo-header, karvo-footer, karvo-pages and
//   karvo-watermark-text (lines apart by commas); media and PageSize of
//   Letter or A4 as --paper, else the *DefaultPageSize of the printer's
//   PPD (the file $PPD names). The others are left to the print server
//   and the filters after this one (copies, page-ranges, number-up, sides);
// - the file, or standard input when there is none.
// The mistake, one line that names the job's option and what is wrong;
// empty when there is none.
std::string FilterCommandLine(int argc, const char* const* argv, std::vector<std::string>* args);

// What the filter says when it is not given a filter's arguments.
std::string FilterUsage();
