/*
 * Turns a PostScript document into facts a test can compare, by running gs on it in a temporary
 * folder. The two Render functions share one runner, which finds gs, writes the document and fails
 * on a bad exit or a reported error. One then reads the text files gs left, the other parses what
 * gs wrote to standard error. The mark functions run no program; they pick numbers out of page
 * text already rendered.
 */
#include "tests/printer/rendered_pages.h"

#include "tests/testlib.h"

#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

// Runs gs on document, written into dir, with args before it; a failure
// holds what gs said.
testing::AssertionResult RunGhostscript(
    const TempDir& dir, const std::string& document, const std::vector<std::string>& args, ProcessResult* r)
{
    const std::string gs = GhostscriptPath();
    if (gs.empty())
        return testing::AssertionFailure() << "Ghostscript (gs) is not installed";
    const std::string input = dir / "document.ps";
    WriteFile(input, document);
    std::vector<std::string> argv = { gs, "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH" };
    argv.insert(argv.end(), args.begin(), args.end());
    // The input goes last because gs handles its command line in order: the device and output file
    // must be set before the document runs.
    argv.push_back(input);
    *r = RunProcess(argv);
    // The output is searched as well as the exit code, so an error that gs only prints still fails
    // the run.
    if (r->exitCode != 0 || (r->out + r->err).find("Error") != std::string::npos)
        return testing::AssertionFailure() << "gs failed (" << r->exitCode << "): " << r->out << r->err;
    return testing::AssertionSuccess();
}

} // namespace

std::string GhostscriptPath()
{
    const char* path = getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin");
    std::string dir;
    // An empty entry means the current directory, so with PATH unset ./gs is tried before
    // /usr/bin/gs.
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/gs";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

testing::AssertionResult RenderPageTexts(const std::string& document, std::vector<std::string>* pages)
{
    pages->clear();
    TempDir dir;
    ProcessResult r;
    // One file a page: txtwrite marks no page break in a single output.
    if (auto ran
        = RunGhostscript(dir, document, { "-sDEVICE=txtwrite", "-sOutputFile=" + (dir / "page-%05d.txt") }, &r);
        !ran)
        return ran;
    // The zero-padded number makes name order page order: page-00002 sorts before page-00010.
    for (const std::string& name : FolderNames(dir.path())) // in order
        if (name.starts_with("page-"))
            pages->push_back(ReadFile(dir / name));
    return testing::AssertionSuccess();
}

std::vector<int> PageMarks(const std::string& text)
{
    static const std::regex mark("Page\\s*([0-9]+)");
    std::vector<int> numbers;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mark); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stoi((*it)[1]));
    return numbers;
}

std::vector<int> DistinctMarks(const std::string& text, const std::string& word)
{
    // word is taken as it is written, never as a pattern.
    std::set<int> numbers;
    for (size_t at = text.find(word + " "); at != std::string::npos; at = text.find(word + " ", at + 1)) {
        size_t digits = at + word.size() + 1;
        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            end++;
        if (end > digits)
            numbers.insert(std::stoi(text.substr(digits, end - digits)));
    }
    return { numbers.begin(), numbers.end() };
}

testing::AssertionResult RenderMarkedAreas(const std::string& document, std::vector<MarkedArea>* areas)
{
    areas->clear();
    TempDir dir;
    ProcessResult r;
    if (auto ran = RunGhostscript(dir, document, { "-sDEVICE=bbox" }, &r); !ran)
        return ran;
    // The bbox device says each page's area on standard error.
    static const std::regex box("%%HiResBoundingBox: (\\S+) (\\S+) (\\S+) (\\S+)");
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), box); it != std::sregex_iterator(); ++it)
        areas->push_back({ std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]) });
    return testing::AssertionSuccess();
}
