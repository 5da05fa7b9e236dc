#include "engine/pdfwriter.h"

#include "platform/clock.h"
#include "platform/deflate.h"
#include "platform/errors.h"
#include "platform/fonts.h"
#include "platform/thread.h"
#include "prolog/charset.h"
#include "prolog/headerformat.h"
#include "prolog/layouts.h"
#include "prolog/pageturns.h"
#include "prolog/pdfcidfont.h"
#include "prolog/pdfencoding.h"
#include "prolog/pdfinfo.h"
#include "prolog/pdfpage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The font descriptors' metrics of the two faces (their AFM values, in
// 1/1000 of the type size); the glyphs themselves come from the faces.
struct FaceMetrics {
    StandardFace face;
    const char* resource;
    int flags; // nonsymbolic, and fixed pitch for Courier
    int bbox[4];
    int ascent;
    int descent;
    int capHeight;
    int stemV;
};
constexpr FaceMetrics kFaces[2] = {
    { StandardFace::Courier, "F1", 32 | 1, { -23, -250, 715, 805 }, 629, -157, 562, 51 },
    { StandardFace::HelveticaBold, "F2", 32, { -170, -228, 1003, 962 }, 718, -207, 718, 140 },
};

// The file being written: objects by number, their offsets for the
// cross-reference table, and a hash of every byte for the /ID. Streams
// are compressed by a pool of threads while the next pages are made; the
// objects are written in the order they were given, each once the
// streams before it are, so that the bytes are the same on any machine.
class PdfFile final : public PdfObjectSink {
public:
    explicit PdfFile(HSTREAM stream)
        : stream_(stream)
    {
        offsets_.push_back(0);
    }

    HSTREAM stream() const { return stream_; }

    uint32_t Reserve() override
    {
        offsets_.push_back(0);
        return static_cast<uint32_t>(offsets_.size() - 1);
    }

    // Bytes written at once, after every object given before.
    void Put(std::string_view bytes)
    {
        Flush(true);
        PutNow(bytes);
    }

    void Begin(uint32_t object)
    {
        Flush(true);
        BeginNow(object);
    }

    void Object(uint32_t object, std::string_view body) override
    {
        writes_.push_back({ object, std::string(body), false });
        Flush(false);
    }

    // A stream object of data, compressed; dict holds the entries beside
    // /Length and /Filter. The result of the streams written so far.
    USHORT Stream(uint32_t object, std::string_view dict, std::string_view data) override
    {
        writes_.push_back({ object, std::string(dict), true });
        pool_.Submit(std::string(data));
        return Flush(false);
    }

    // The cross-reference table and the trailer.
    void End(uint32_t root, uint32_t info)
    {
        Flush(true);
        const uint64_t xref = StreamTell(stream_);
        char id[40];
        snprintf(id, sizeof id, "%016llX%016llX", static_cast<unsigned long long>(hash_[0]),
            static_cast<unsigned long long>(hash_[1]));
        Put("xref\n0 ");
        Put(std::to_string(offsets_.size()));
        Put("\n0000000000 65535 f \n");
        for (size_t k = 1; k < offsets_.size(); k++) {
            char entry[24];
            snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[k]));
            Put(entry);
        }
        Put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) + " 0 R /Info "
            + std::to_string(info) + " 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" + std::to_string(xref)
            + "\n%%EOF\n");
    }

    // The stream's failure, NO_ERROR when none.
    USHORT Error(std::string* cause) const
    {
        if (fault_ && !failed_)
            return fault_;
        if (!failed_)
            return NO_ERROR;
        const USHORT rc = StreamError(stream_, cause);
        return rc ? rc : ERROR_WRITE_FAULT;
    }

private:
    // An object to write: its body, or the dictionary entries of a
    // stream whose data the pool holds.
    struct Write {
        uint32_t object;
        std::string text;
        bool stream;
    };
    // The streams a pool may hold at most before the oldest is waited
    // for, three times the pool's batch: memory stays a few dozen pages'
    // worth.
    static constexpr size_t kMostPending = 48;

    // Writes the objects given whose streams are compressed, in order;
    // with all, every one, waiting for them.
    USHORT Flush(bool all)
    {
        while (!writes_.empty()) {
            Write& w = writes_.front();
            if (!w.stream) {
                BeginNow(w.object);
                PutNow(w.text);
                PutNow("\nendobj\n");
            } else {
                if (!all && writes_.size() <= kMostPending && !pool_.OldestDone())
                    break;
                if (USHORT rc = pool_.TakeOldest(&packed_)) {
                    fault_ = rc;
                } else {
                    BeginNow(w.object);
                    PutNow("<< /Length ");
                    PutNow(std::to_string(packed_.size()));
                    PutNow(" /Filter /FlateDecode");
                    PutNow(w.text);
                    PutNow(" >>\nstream\n");
                    PutNow(std::string_view(reinterpret_cast<const char*>(packed_.data()), packed_.size()));
                    PutNow("\nendstream\nendobj\n");
                }
            }
            writes_.pop_front();
        }
        return fault_;
    }

    void PutNow(std::string_view bytes)
    {
        // FNV-1a over words of eight bytes, then the rest one by one.
        const char* p = bytes.data();
        size_t n = bytes.size();
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t word;
            memcpy(&word, p, 8);
            hash_[0] = (hash_[0] ^ word) * 0x100000001B3ULL;
            hash_[1] = (hash_[1] ^ (word >> 7)) * 0x100000001B3ULL + 1;
        }
        for (; n > 0; p++, n--) {
            hash_[0] = (hash_[0] ^ static_cast<unsigned char>(*p)) * 0x100000001B3ULL;
            hash_[1] = (hash_[1] ^ static_cast<unsigned char>(*p)) * 0x100000001B3ULL + 1;
        }
        if (!failed_ && StreamWrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
            failed_ = true;
    }

    void BeginNow(uint32_t object)
    {
        offsets_[object] = StreamTell(stream_);
        PutNow(std::to_string(object));
        PutNow(" 0 obj\n");
    }

    HSTREAM stream_;
    std::vector<uint64_t> offsets_; // by object number; 0 is the free head
    uint64_t hash_[2] = { 0xCBF29CE484222325ULL, 0x84222325CBF29CE4ULL };
    bool failed_ = false;
    USHORT fault_ = NO_ERROR; // a stream that could not be compressed
    std::deque<Write> writes_;
    DeflatePool pool_;
    std::vector<BYTE> packed_;
};

// One document being written: its codes and texts, its sheet, the codes
// its fonts show.
struct PdfDocument {
    JobCodes codes {};
    const DocumentCharset* charset = nullptr;
    std::string path;
    std::string watermark[kWatermarkLines];
    const char* watermarkLines[kWatermarkLines] = {};
    PdfHeaderTexts texts;
    PdfSheetSetup setup {};
    PdfTextPlaces places {};
    uint32_t resources = 0;
    uint32_t fonts[2] = {};
    uint32_t overlay = 0; // the form of OutPdfOverlayFixed
    // The header and footer formats, copied: the job's are the next
    // document's by the time this one's last sheet ends.
    ExpandedFormat header;
    ExpandedFormat footer;
    PageFormats formats {};
    bool hasFormats = false;
    bool used[2][256] = {};
    // The system fonts' faces, when the codes select any.
    PdfCidFonts cidFonts;
    bool hasCidFonts = false;

    Document AsDocument() const
    {
        return { codes, path.c_str(), watermarkLines, charset, nullptr, hasFormats ? &formats : nullptr };
    }
};

// The sheet being drawn.
struct Sheet {
    bool open = false;
    uint64_t pageNum = 1;
    USHORT page = 0;   // the logical page of the sheet the text is on
    ULONG lines = 0;   // on that page
    bool full = false; // its last line is taken: the next line or feed turns
    std::string content;
    PdfTextState text; // of the text object open in content
};

class PdfJob final : public StreamSink {
public:
    explicit PdfJob(HSTREAM stream)
        : file_(stream)
    {
        root_ = file_.Reserve();
        pages_ = file_.Reserve();
        file_.Put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    }

    ~PdfJob() { FacesFound(nullptr); }

    PdfFile& file() { return file_; }

    USHORT Take(const char8_t* data, size_t n, std::string* cause) override
    {
        const char* p = reinterpret_cast<const char*>(data);
        const char* end = p + n;
        if (!carry_.empty()) {
            const char* nl = static_cast<const char*>(memchr(p, '\n', n));
            if (!nl) {
                carry_.append(p, n);
                return NO_ERROR;
            }
            carry_.append(p, static_cast<size_t>(nl - p));
            Line(carry_);
            carry_.clear();
            p = nl + 1;
        }
        while (p < end) {
            const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!nl) {
                carry_.assign(p, static_cast<size_t>(end - p));
                break;
            }
            Line(std::string_view(p, static_cast<size_t>(nl - p)));
            p = nl + 1;
        }
        if (fault_)
            return fault_;
        return file_.Error(cause);
    }

    USHORT BeginDocument(const Document& doc, std::string* cause)
    {
        doc_ = std::make_unique<PdfDocument>();
        PdfDocument& d = *doc_;
        d.codes = doc.codes;
        d.charset = doc.charset;
        d.path = doc.path;
        for (int i = 0; i < kWatermarkLines; i++) {
            d.watermark[i] = doc.watermarkText[i];
            d.watermarkLines[i] = d.watermark[i].c_str();
        }
        if (doc.formats && (doc.formats->header || doc.formats->footer)) {
            if (doc.formats->header)
                d.header = *doc.formats->header;
            if (doc.formats->footer)
                d.footer = *doc.formats->footer;
            d.formats = { doc.formats->header ? &d.header : nullptr, doc.formats->footer ? &d.footer : nullptr,
                doc.formats->countsPages, doc.formats->pageCount };
            d.hasFormats = true;
        }
        d.texts = PdfHeaderTextsOf(d.AsDocument());
        d.setup = PdfSetupOf(d.codes);
        d.places = PdfTextPlacesOf(d.codes);
        copies_ = d.codes.copies;
        if (!titled_) {
            title_ = doc.name ? doc.name : doc.path;
            titled_ = true;
        }
        d.resources = file_.Reserve();
        for (uint32_t& font : d.fonts)
            font = file_.Reserve();
        d.overlay = file_.Reserve();
        // Both fonts hold the space, so that each has a glyph.
        d.used[0][size_t { ' ' }] = d.used[1][size_t { ' ' }] = true;
        d.hasCidFonts = d.charset && !d.charset->fallback.parts.empty();
        if (d.hasCidFonts)
            d.cidFonts.Begin(d.charset->fallback, LayoutPrologOf(d.codes.layout).lineEm, file_);
        file_.Object(d.resources,
            "<< /Font << /F1 " + std::to_string(d.fonts[0]) + " 0 R /F2 " + std::to_string(d.fonts[1]) + " 0 R"
                + (d.hasCidFonts ? d.cidFonts.ResourceEntries() : std::string()) + " >> /XObject << /Ov "
                + std::to_string(d.overlay) + " 0 R >> >>");
        // What every sheet draws alike, in the sheet's own space.
        std::string fixed;
        OutPdfOverlayFixed(&fixed, d.AsDocument(), d.texts, d.used[1], d.hasCidFonts ? &d.cidFonts : nullptr);
        if (USHORT rc = file_.Stream(d.overlay,
                " /Type /XObject /Subtype /Form /BBox [-10000 -10000 10000 10000] /Resources "
                    + std::to_string(d.resources) + " 0 R",
                fixed))
            return rc;
        // The faces are found and opened beside the first pages: finding
        // them reads fontconfig's configuration, longer than a megabyte
        // of text takes to convert. A face that is missing fails the job
        // at its end, when a replaced file is still as it was.
        if (!faces_.started) {
            faces_.started = true;
            faces_.thread = BeginThread(FindFaces, 0, &faces_);
            if (faces_.thread < 0)
                FindFaces(&faces_);
        }
        sheet_ = Sheet {};
        carry_.clear();
        return file_.Error(cause);
    }

    USHORT EndDocument(std::string* cause)
    {
        if (sheet_.open)
            EndSheet();
        if (USHORT rc = FacesFound(cause))
            return rc;
        for (size_t f = 0; f < 2; f++) {
            if (USHORT rc = WriteFont(kFaces[f], doc_->fonts[f], doc_->used[f], cause))
                return rc;
        }
        if (doc_->hasCidFonts) {
            if (USHORT rc = doc_->cidFonts.Write(file_))
                return rc;
        }
        doc_.reset();
        if (fault_)
            return fault_;
        return file_.Error(cause);
    }

    // The page tree, the catalog and the information dictionary, then
    // the cross-reference table.
    USHORT End(std::string* cause)
    {
        file_.Begin(pages_);
        file_.Put("<< /Type /Pages /Count " + std::to_string(pageObjects_.size()) + " /Kids [");
        for (size_t k = 0; k < pageObjects_.size(); k++) {
            file_.Put(k % 10 == 0 ? "\n" : " ");
            file_.Put(std::to_string(pageObjects_[k]) + " 0 R");
        }
        file_.Put("\n] >>\nendobj\n");
        std::string catalog = "<< /Type /Catalog /Pages " + std::to_string(pages_) + " 0 R";
        if (copies_ > 0)
            catalog += " /ViewerPreferences << /NumCopies " + std::to_string(copies_ + 1) + " >>";
        file_.Object(root_, catalog + " >>");
        const uint32_t info = file_.Reserve();
        file_.Object(info, PdfInfoDictionary(title_, PdfDate()));
        file_.End(root_, info);
        return file_.Error(cause);
    }

private:
    // The two faces found and opened, on a thread of their own.
    struct Faces {
        bool started = false;
        int thread = -1;
        USHORT rc = NO_ERROR;
        std::string cause;
    };

    static void FindFaces(void* argument)
    {
        Faces& faces = *static_cast<Faces*>(argument);
        StandardFontCut probe;
        const char32_t space = U' ';
        for (const FaceMetrics& face : kFaces) {
            if ((faces.rc = CutStandardFont(face.face, { &space, 1 }, &probe, &faces.cause)))
                return;
        }
    }

    // Waits for FindFaces; what it found missing, once.
    USHORT FacesFound(std::string* cause)
    {
        if (faces_.thread >= 0) {
            JoinThread(faces_.thread);
            faces_.thread = -1;
        }
        if (!faces_.rc)
            return NO_ERROR;
        if (cause)
            *cause = faces_.cause;
        return faces_.rc;
    }

    // "D:YYYYMMDDHHmmSS" and the zone: Z while the clock is fixed.
    static std::string PdfDate()
    {
        std::string moment = FormatMoment(DosQueryTime(), "%Y%m%d%H%M%S%z");
        if (moment.size() == 19) {
            const std::string zone = moment.substr(14);
            moment.resize(14);
            if (zone == "+0000")
                moment += "Z";
            else
                moment += zone.substr(0, 3) + "'" + zone.substr(3) + "'";
        }
        return "D:" + moment;
    }

    void Line(std::string_view line)
    {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        constexpr std::string_view kShow = ") show crlf ";
        if (line.size() > kShow.size() && line[0] == '(' && line.ends_with(kShow)) {
            TextLine(line.substr(1, line.size() - 1 - kShow.size()));
        } else if (line == "feed") {
            if (sheet_.open) {
                if (sheet_.full)
                    Turn();
                Turn();
            }
        } else if (line.ends_with(" KarvoPage")) {
            uint64_t n = 0;
            for (char c : line.substr(0, line.size() - 10))
                n = c >= '0' && c <= '9' ? n * 10 + static_cast<uint64_t>(c - '0') : n;
            BeginSheet(n);
        } else if (line == "KarvoPageEnd") {
            if (sheet_.open)
                EndSheet();
        }
    }

    void StartText()
    {
        const PdfTextPlaces& at = doc_->places;
        std::string& c = sheet_.content;
        c += "0 g BT /F1 ";
        AppendPdfNumber(&c, at.size);
        c += " Tf ";
        AppendPdfNumber(&c, at.linespace);
        c += " TL ";
        AppendPdfNumber(&c, at.left[sheet_.page % 2]);
        c += ' ';
        // The first line's ' moves down to the top baseline.
        AppendPdfNumber(&c, at.top + at.linespace);
        c += " Td\n";
        sheet_.text = { -1, at.size, 100 };
        sheet_.lines = 0;
        sheet_.full = false;
    }

    void BeginSheet(uint64_t pageNum)
    {
        if (!doc_)
            return;
        if (sheet_.open)
            EndSheet();
        sheet_.open = true;
        sheet_.pageNum = pageNum;
        sheet_.page = 0;
        sheet_.content.clear();
        sheet_.content += "q\n";
        sheet_.content += doc_->setup.matrix;
        sheet_.content += "/Ov Do\n";
        OutPdfSheetTexts(
            &sheet_.content, doc_->AsDocument(), pageNum, doc_->used[1], doc_->hasCidFonts ? &doc_->cidFonts : nullptr);
        StartText();
    }

    // To the next logical page, as the DSC document's crlf and feed turn:
    // the right page of a pair; in 4-Up from the upper pair's right page
    // to the lower pair, whose overlay it draws; from the last page back
    // to the top of its pair's left page, where a sheet mark ends it.
    void Turn()
    {
        std::string& c = sheet_.content;
        c += "ET\n";
        const USHORT pages = doc_->places.pagesPerSheet;
        if (pages == 1) {
            sheet_.page = 0;
        } else if (sheet_.page % 2 == 0) {
            sheet_.page++;
        } else if (pages == 4 && sheet_.page == 1) {
            sheet_.page = 2;
            c += "1 0 0 1 0 ";
            AppendPdfNumber(&c, -doc_->places.pairDrop);
            c += " cm\n/Ov Do\n";
            OutPdfSheetTexts(&c, doc_->AsDocument(), sheet_.pageNum + 2, doc_->used[1],
                doc_->hasCidFonts ? &doc_->cidFonts : nullptr);
        } else if (pages == 4) {
            sheet_.page = 2;
        }
        StartText();
    }

    // The code bytes of a PostScript string's text.
    // The bytes of a string's text, its escapes undone, into *bytes, whose
    // room is kept from line to line.
    static void Unescape(std::string_view text, std::string* out)
    {
        std::string& bytes = *out;
        bytes.clear();
        for (size_t i = 0; i < text.size(); i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\\' && i + 1 < text.size()) {
                c = static_cast<unsigned char>(text[++i]);
                if (c >= '0' && c <= '7') {
                    unsigned code = c - '0';
                    for (int k = 0; k < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; k++)
                        code = code * 8 + static_cast<unsigned>(text[++i] - '0');
                    c = static_cast<unsigned char>(code);
                }
            }
            bytes.push_back(static_cast<char>(c));
        }
    }

    // The codes of a string's text marked used, its escapes undone: the
    // text of a document without system fonts goes to the page as it is.
    static void MarkUsed(std::string_view text, bool used[256])
    {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            unsigned char c = static_cast<unsigned char>(*p++);
            if (c == '\\' && p < end) {
                c = static_cast<unsigned char>(*p++);
                if (c >= '0' && c <= '7') {
                    unsigned code = c - '0';
                    for (int k = 0; k < 2 && p < end && *p >= '0' && *p <= '7'; k++)
                        code = code * 8 + static_cast<unsigned>(*p++ - '0');
                    c = static_cast<unsigned char>(code);
                }
            }
            used[c] = true;
        }
    }

    void TextLine(std::string_view text)
    {
        if (!sheet_.open)
            return;
        if (sheet_.full)
            Turn();
        std::string& content = sheet_.content;
        bool shown = false;
        if (doc_->hasCidFonts) {
            Unescape(text, &unescaped_);
            if (doc_->cidFonts.Selects(unescaped_) || sheet_.text.face != -1) {
                // Runs of the faces and the Latin font one after the other,
                // each placed by the advances of the one before.
                content += "T* ";
                doc_->cidFonts.AppendText(&content, unescaped_, "F1", doc_->places.size, &sheet_.text, doc_->used[0]);
                content += '\n';
                shown = true;
            }
        }
        if (!shown) {
            MarkUsed(text, doc_->used[0]);
            content += '(';
            content.append(text);
            content += ")'\n";
        }
        if (++sheet_.lines == kLinesPerPage)
            sheet_.full = true;
    }

    void EndSheet()
    {
        sheet_.open = false;
        sheet_.content += "ET\nQ\n";
        const uint32_t contents = file_.Reserve();
        if (USHORT rc = file_.Stream(contents, "", sheet_.content)) {
            fault_ = rc;
            return;
        }
        const uint32_t page = file_.Reserve();
        const PdfSheetSetup& setup = doc_->setup;
        std::string dict = "<< /Type /Page /Parent " + std::to_string(pages_) + " 0 R /MediaBox [0 0 "
            + std::to_string(setup.width) + " " + std::to_string(setup.height) + "]";
        if (setup.rotate)
            dict += " /Rotate " + std::to_string(setup.rotate);
        dict += " /Resources " + std::to_string(doc_->resources) + " 0 R /Contents " + std::to_string(contents)
            + " 0 R >>";
        file_.Object(page, dict);
        pageObjects_.push_back(page);
    }

    // A subset's tag: six capitals from the codes it holds.
    static std::string SubsetTag(const bool used[256], int face)
    {
        uint64_t h = 0xCBF29CE484222325ULL ^ static_cast<uint64_t>(face);
        for (int k = 0; k < 256; k++)
            h = (h ^ (used[k] ? 1u : 0u)) * 0x100000001B3ULL;
        std::string tag;
        for (int i = 0; i < 6; i++, h /= 26)
            tag += static_cast<char>('A' + h % 26);
        return tag + "+";
    }

    USHORT WriteFont(const FaceMetrics& face, uint32_t object, const bool used[256], std::string* cause)
    {
        const DocumentCharset* charset = doc_->charset;
        std::vector<char32_t> characters;
        std::vector<int> codes;
        for (int code = 0; code < 256; code++) {
            const PdfCodeGlyph glyph = PdfGlyphOfCode(charset, static_cast<BYTE>(code));
            if (used[code] && glyph.name) {
                codes.push_back(code);
                if (std::find(characters.begin(), characters.end(), glyph.character) == characters.end())
                    characters.push_back(glyph.character);
            }
        }
        StandardFontCut cut;
        if (USHORT rc = CutStandardFont(face.face, characters, &cut, cause))
            return rc;
        const uint32_t fontFile = file_.Reserve();
        const uint32_t descriptor = file_.Reserve();
        const uint32_t toUnicode = file_.Reserve();
        const std::string name = SubsetTag(used, face.resource[1]) + cut.name;
        if (USHORT rc = file_.Stream(fontFile, " /Subtype /Type1C",
                std::string_view(reinterpret_cast<const char*>(cut.cff.data()), cut.cff.size())))
            return rc;
        const auto number = [](int v) { return std::to_string(v); };
        file_.Object(descriptor,
            "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + number(face.flags) + " /FontBBox ["
                + number(face.bbox[0]) + " " + number(face.bbox[1]) + " " + number(face.bbox[2]) + " "
                + number(face.bbox[3]) + "] /ItalicAngle 0 /Ascent " + number(face.ascent) + " /Descent "
                + number(face.descent) + " /CapHeight " + number(face.capHeight) + " /StemV " + number(face.stemV)
                + " /FontFile3 " + std::to_string(fontFile) + " 0 R >>");
        if (USHORT rc = file_.Stream(toUnicode, "", PdfToUnicodeCMap(charset, used)))
            return rc;
        const int first = codes.empty() ? 32 : codes.front();
        const int last = codes.empty() ? 32 : codes.back();
        std::string widths, differences;
        for (int code = first; code <= last; code++) {
            const PdfCodeGlyph glyph = PdfGlyphOfCode(charset, static_cast<BYTE>(code));
            int width = 0;
            if (used[code] && glyph.name) {
                const size_t k = static_cast<size_t>(
                    std::find(characters.begin(), characters.end(), glyph.character) - characters.begin());
                width = cut.unitsPerEm ? cut.advances[k] * 1000 / cut.unitsPerEm : 0;
                differences += " " + number(code) + " /" + glyph.name;
            }
            widths += (code - first) % 16 == 0 ? "\n" : " ";
            widths += number(width);
        }
        file_.Object(object,
            "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FirstChar " + number(first) + " /LastChar "
                + number(last) + " /Widths [" + widths + "]\n/Encoding << /Type /Encoding /Differences [" + differences
                + " ] >>\n/FontDescriptor " + std::to_string(descriptor) + " 0 R /ToUnicode "
                + std::to_string(toUnicode) + " 0 R >>");
        return file_.Error(cause);
    }

    PdfFile file_;
    uint32_t root_;
    uint32_t pages_;
    std::vector<uint32_t> pageObjects_;
    USHORT copies_ = 0;
    std::string title_; // the first document's name
    bool titled_ = false;
    std::unique_ptr<PdfDocument> doc_;
    Sheet sheet_;
    std::string carry_;     // a line begun at the end of the last piece
    std::string unescaped_; // the line being written, its escapes undone
    USHORT fault_ = NO_ERROR;
    Faces faces_;
};

bool gWriting;
std::unique_ptr<PdfJob> gJob;

} // namespace

void BeginPdfWriting()
{
    gJob.reset();
    gWriting = true;
}

bool PdfWriting()
{
    return gWriting;
}

USHORT PdfOpenDocument(const char* name, const char* mode, HSTREAM* body, std::string* cause)
{
    if (!gJob) {
        HSTREAM stream;
        if (USHORT rc = StreamOpen(name, mode, &stream, nullptr, cause))
            return rc;
        gJob = std::make_unique<PdfJob>(stream);
    }
    return StreamOpenSink(gJob.get(), body);
}

bool PdfOutputIsFile(HFILE file)
{
    return gJob && StreamIsFile(gJob->file().stream(), file);
}

USHORT PdfBeginDocument(const Document& doc, std::string* cause)
{
    return gJob->BeginDocument(doc, cause);
}

USHORT PdfEndDocument(std::string* cause)
{
    return gJob->EndDocument(cause);
}

USHORT FinishPdfWriting(bool keep, const std::atomic<USHORT>* stopFlag, std::string* cause)
{
    gWriting = false;
    if (!gJob)
        return NO_ERROR;
    // A pipe or FIFO that takes the end slowly still sees a stop.
    SetThreadStopFlag(stopFlag);
    HSTREAM stream = gJob->file().stream();
    USHORT rc = NO_ERROR;
    if (keep)
        rc = gJob->End(cause);
    gJob.reset();
    if (keep && rc == NO_ERROR) {
        rc = StreamClose(stream, cause);
    } else {
        std::string ignored;
        StreamAbandon(stream, &ignored);
    }
    SetThreadStopFlag(nullptr);
    return rc;
}
