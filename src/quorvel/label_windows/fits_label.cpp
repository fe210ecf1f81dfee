// fits_label.cpp - a PDS3 label for the primary image of a FITS file, and
// the text of the plain new label.
//
// Accepted FITS files: a primary header whose first five cards are
//     SIMPLE  =                    T
//     BITPIX  =                  -32      (8, -32 or -64)
//     NAXIS   =                    2
//     NAXIS1  =                  512      (1 to 99999: samples per line)
//     NAXIS2  =                  480      (1 to 99999: lines)
// and whose END card lies in one of its first 10 blocks of 2880 bytes.  The
// image follows the header block holding END, big-endian as FITS writes it,
// which is what the PDS types UNSIGNED_INTEGER (8 bits) and IEEE_REAL say.
// Other cards are not interpreted (BSCALE and BZERO are not applied).
// Everything else - a short block, other BITPIX values (16 and 32 are signed
// in FITS and not labelled here), more axes, a missing END, data shorter
// than the image - is refused with the reason.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "new_label.h"

namespace {

// One card of a block: blanks after the keyword, "=", blanks, then the run
// of characters of `value_set` that starts the value, all inside the card.
// The keyword must be followed by a blank or "=", so NAXIS does not match
// NAXIS1.  Returns false when the card does not have that form.
bool card_value(const char* block, int card_no, const char* keyword, const char* value_set,
                std::string* run)
{
    const char* card = block + (card_no - 1) * QL_FITS_CARD;
    const size_t klen = std::strlen(keyword);
    if (std::strncmp(card, keyword, klen) != 0)
        return false;
    size_t i = klen;
    while (i < QL_FITS_CARD && card[i] == ' ')
        ++i;
    if (i >= QL_FITS_CARD || card[i] != '=')
        return false;
    ++i;
    while (i < QL_FITS_CARD && card[i] == ' ')
        ++i;
    if (i >= QL_FITS_CARD || !std::strchr(value_set, card[i]) || card[i] == '\0')
        return false;
    run->clear();
    while (i < QL_FITS_CARD && card[i] != '\0' && std::strchr(value_set, card[i]))
        *run += card[i++];
    return true;
}

// NAXIS cards: a run of at most five digits.
int naxis_card(const char* block, int card_no, const char* keyword)
{
    std::string run;
    if (!card_value(block, card_no, keyword, "0123456789", &run) || run.size() > 5)
        return 0;
    return std::atoi(run.c_str());
}

// The card's text up to its comment, for messages.
std::string card_text(const char* block, int card_no)
{
    std::string s(block + (card_no - 1) * QL_FITS_CARD, QL_FITS_CARD);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~')
            c = '?';
    const size_t slash = s.find('/');
    if (slash != std::string::npos)
        s.erase(slash);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string padded(std::string s, size_t width)
{
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Reads one block; the count of bytes that arrived.
size_t read_block(FILE* f, char* block)
{
    size_t got = 0;
    while (got < QL_FITS_BLOCK) {
        const size_t n = std::fread(block + got, 1, QL_FITS_BLOCK - got, f);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

std::string leaf_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

}  // namespace

// ---- card tests ---------------------------------------------------------------

int check_simple_fits(char* fits_buf)
{
    std::string run;
    return fits_buf && card_value(fits_buf, 1, "SIMPLE", "T", &run) ? 1 : 0;
}

int get_bitpix(char* fits_buf, char* std_data_type)
{
    std::string run;
    if (!fits_buf || !card_value(fits_buf, 2, "BITPIX", "-0123456789", &run) || run.size() > 3)
        return 0;
    const char* type = nullptr;
    int bitpix = 0;
    if (run == "8") {
        // FITS 8-bit samples are unsigned bytes.
        bitpix = 8;
        type = "UNSIGNED_INTEGER";
    } else if (run == "-32" || run == "-64") {
        bitpix = run == "-32" ? -32 : -64;
        type = "IEEE_REAL";
    } else {
        return 0;
    }
    if (std_data_type)
        std::snprintf(std_data_type, QL_FITS_TYPE_SIZE, "%s", type);
    return bitpix;
}

int get_naxis(char* fits_buf) { return fits_buf ? naxis_card(fits_buf, 3, "NAXIS") : 0; }
int get_naxis1(char* fits_buf) { return fits_buf ? naxis_card(fits_buf, 4, "NAXIS1") : 0; }
int get_naxis2(char* fits_buf) { return fits_buf ? naxis_card(fits_buf, 5, "NAXIS2") : 0; }

// The END card is a card of its own: "END" in its first columns and blanks
// to its end.  The letters END inside another card do not end the header.
int check_end(char* fits_buf)
{
    if (!fits_buf)
        return 0;
    for (int c = 0; c < QL_FITS_BLOCK / QL_FITS_CARD; ++c) {
        const char* card = fits_buf + c * QL_FITS_CARD;
        if (std::strncmp(card, "END", 3) != 0)
            continue;
        bool blanks = true;
        for (int i = 3; i < QL_FITS_CARD && blanks; ++i)
            blanks = card[i] == ' ';
        if (blanks)
            return 1;
    }
    return 0;
}

// ---- header -----------------------------------------------------------------------

bool ql_read_fits_header(const char* path, QlFitsHeader* h, std::string* why)
{
    *h = QlFitsHeader{};
    const std::string name = path ? path : "";
    std::unique_ptr<FILE, FileCloser> f(OdlOpenRegularFile(name.c_str(), "rb"));
    if (!f) {
        *why = "cannot open \"" + name + "\": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "\"" + name + "\" is not a plain file";
        return false;
    }
    h->file_bytes = st.st_size;

    std::vector<char> block(QL_FITS_BLOCK);
    bool ended = false;
    while (!ended && h->header_blocks < QL_FITS_MAX_HEADER_BLOCKS) {
        const size_t got = read_block(f.get(), block.data());
        if (got < QL_FITS_BLOCK) {
            *why = "\"" + name + "\" ends inside its FITS header (block " +
                   std::to_string(h->header_blocks + 1) + " holds " + std::to_string(got) +
                   " of 2880 bytes)";
            return false;
        }
        if (h->header_blocks == 0) {
            char* b = block.data();
            if (!check_simple_fits(b)) {
                *why = "\"" + name + "\" is not a simple FITS file: its first card is \"" +
                       card_text(b, 1) + "\", not SIMPLE = T";
                return false;
            }
            h->bitpix = get_bitpix(b, h->sample_type);
            if (h->bitpix == 0) {
                *why = "the second card is \"" + card_text(b, 2) +
                       "\"; only BITPIX 8, -32 and -64 images can be labelled";
                return false;
            }
            if (get_naxis(b) != 2) {
                *why = "the third card is \"" + card_text(b, 3) +
                       "\"; only two-dimensional images (NAXIS = 2) can be labelled";
                return false;
            }
            h->naxis1 = get_naxis1(b);
            if (h->naxis1 == 0) {
                *why = "the fourth card is \"" + card_text(b, 4) +
                       "\"; NAXIS1 must give the line length (1 to 99999)";
                return false;
            }
            h->naxis2 = get_naxis2(b);
            if (h->naxis2 == 0) {
                *why = "the fifth card is \"" + card_text(b, 5) +
                       "\"; NAXIS2 must give the number of lines (1 to 99999)";
                return false;
            }
        }
        ended = check_end(block.data()) != 0;
        ++h->header_blocks;
    }
    if (!ended) {
        *why = "no END card in the first " + std::to_string(QL_FITS_MAX_HEADER_BLOCKS) +
               " header blocks of \"" + name + "\"";
        return false;
    }

    const long long header_bytes = static_cast<long long>(h->header_blocks) * QL_FITS_BLOCK;
    const long long image_bytes = static_cast<long long>(h->naxis1) * h->naxis2 * (std::abs(h->bitpix) / 8);
    if (h->file_bytes - header_bytes < image_bytes) {
        *why = "\"" + name + "\" holds " + std::to_string(h->file_bytes - header_bytes) +
               " bytes after its header; the " + std::to_string(h->naxis1) + " x " +
               std::to_string(h->naxis2) + " image needs " + std::to_string(image_bytes);
        return false;
    }
    // Every record of the file: header blocks and data blocks, a short last
    // block counted as a record.
    h->file_records = static_cast<long>((h->file_bytes + QL_FITS_BLOCK - 1) / QL_FITS_BLOCK);
    return true;
}

// ---- label text ---------------------------------------------------------------------

std::vector<std::string> ql_fits_label_lines(int bitpix, const char* sample_type, int naxis1,
                                             int naxis2, const char* fits_file_name,
                                             long first_data_byte, long file_records)
{
    const std::string n1 = std::to_string(naxis1), n2 = std::to_string(naxis2);
    // The pointer names the file and the byte in parentheses, as ODL writes a
    // file and offset pair.
    std::vector<std::string> lines = {
        "PDS_VERSION_ID                = PDS3",
        "FILE_RECORDS                  = " + std::to_string(file_records),
        "RECORD_TYPE                   = FIXED_LENGTH",
        "RECORD_BYTES                  = 2880",
        "^IMAGE                        = (\"" + std::string(fits_file_name ? fits_file_name : "") +
            "\"," + std::to_string(first_data_byte) + "     <BYTES>)",
        "OBJECT                        = IMAGE",
        "   LINE_SAMPLES               = " + n1,
        "   LINES                      = " + n2,
        "   SAMPLE_BITS                = " + std::to_string(std::abs(bitpix)),
        "   SAMPLE_TYPE                = " + std::string(sample_type ? sample_type : ""),
        "END_OBJECT                    = IMAGE",
        "END",
    };
    for (std::string& l : lines)
        l = padded(l, 79);
    return lines;
}

const std::vector<std::string>& ql_new_label_template(void)
{
    static const std::vector<std::string> text = [] {
        static const char* const kTemplate[] = {
            "PDS_VERSION_ID                = PDS3",
            "RECORD_TYPE = FIXED_LENGTH",
            "RECORD_BYTES = 1000",
            "FILE_RECORDS = 806",
            "^IMAGE = (\"XXXXX.IMG\",7)",
            "OBJECT = IMAGE",
            "  LINES = 800",
            "  LINE_SAMPLES = 800",
            "  SAMPLE_BITS = 8",
            "  SAMPLE_TYPE = UNSIGNED_INTEGER",
            "END_OBJECT",
            "END",
        };
        static const char* const kNotes[] = {
            "Label Building Notes:",
            "1.  These notes are not meant to replace the PDS Standards Document.",
            "2.  These notes are only meant to aid you in building a minimal label.",
            "3.  Lines ending with asterisks are mandatory and must be completed.",
            "    The asterisks at the end of the mandatory lines mark the correct",
            "    line lengths and need to be replaced with a space before saving the label.",
            "4.  PDS_VERSION_ID specifies that this is a PDS label.",
            "5.  RECORD_TYPE is set to the most likely value for image files.  If you need a",
            "    different value consult the PDS Documentation for accepted values",
            "6.  RECORD_BYTES is set to the number of bytes in a record.  In this sample there",
            "    1000 bytes in each record.",
            "7.  FILE_RECORDS is the number of records in the file.  In this sample there are",
            "    806 records",
            "8.  ^IMAGE will contain the name of the image file, in this sample it is XXXXX.IMG.",
            "    In this sample the image starts at record number 7.  If you wish to put this ",
            "    offset in bytes add <BYTES> after the ), you may place spaces after ",
            "    the ) for legibility.",
            "9.  OBJECT_IMAGE begins the definition of the image definition.",
            "10. LINES defines the number of lines in the image",
            "11. LINE_SAMPLES defines the number of pixels in each line.",
            "12. SAMPLE_BITS defines the number of bits in each pixel",
            "13. SAMPLE_TYPE defines the format of the data.  For a complete list of acceptable",
            "    values for this keyword consult the PDS Documentation.",
            "14  END_OBJECT specifies the end of the image definition.",
            "15. The END keyword defines the end of the label.",
            "16. Before saving the label remove all lines following the END and replace the asterisks",
            "    at the end of the lines with a space.",
            "17. There are many other keywords besides the ones presented here.  These keywords will",
            "    allow the display of many raw image files.  Others may be found in",
            "    PLANETARY DATA SYSTEM STANDARDS REFERENCE MANUAL",
        };
        std::vector<std::string> t;
        for (const char* line : kTemplate)
            t.push_back(padded(line, 77) + "*");
        t.insert(t.end(), 3, std::string());
        for (const char* line : kNotes)
            t.emplace_back(line);
        return t;
    }();
    return text;
}

void build_pds_label(TXEDIT tx_edit_box, int bitpix, char* std_data_type, int naxis1, int naxis2,
                     char* fits_file_name, int fits_hdr_length, int fits_image_start,
                     int end_count)
{
    (void)fits_hdr_length;  // fits_image_start is the header length + 1
    const std::vector<std::string> lines = ql_fits_label_lines(
        bitpix, std_data_type, naxis1, naxis2, fits_file_name, fits_image_start, end_count);
    xvt_tx_suspend(tx_edit_box);
    for (size_t i = 0; i < lines.size(); ++i)
        xvt_tx_add_par(tx_edit_box, T_PNUM(i), lines[i].c_str());
    xvt_tx_resume(tx_edit_box);
}

// ---- the window's FITS step -------------------------------------------------------------

bool ql_choose_fits_file(Lstate* l)
{
    // The chosen file is kept as a full path; the working directory stays
    // where it is.
    std::string path;
    if (!ql_choose_file_to_open("Select File", "bad file name, missing directory, or missing disk.", &path))
        return false;
    // Save As proposes the FITS file's name with ".lbl", and never writes
    // the label over the FITS file itself.
    if (!ql_set_bundle_file(l, path)) {
        xvt_dm_post_error("New FITS Label - file name too long: %s", path.c_str());
        return false;
    }
    return true;
}

bool ql_fits_file_can_be_labelled(const char* path, QlFitsHeader* h)
{
    std::string why;
    if (!ql_read_fits_header(path, h, &why)) {
        xvt_dm_post_error("New FITS Label - %s.", why.c_str());
        return false;
    }
    // The label is meant to lie beside the FITS file, so it names the file
    // alone, which a label cannot do when the name holds a double quote.
    const std::string leaf = leaf_of(path);
    if (leaf.find('"') != std::string::npos) {
        xvt_dm_post_error("New FITS Label - the file name %s holds a double quote, which a "
                          "label cannot name.",
                          leaf.c_str());
        return false;
    }
    return true;
}

int open_fits_file(WINDOW xdWindow, TXEDIT tx_edit_box)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate)
        return 0;
    Lstate* l = g->lstate;
    // The openers choose the file before the window is made; a bundle
    // without one still asks here.
    if (!g->fits_or_new_browse && !l->file_path[0] && !ql_choose_fits_file(l))
        return 0;
    const std::string path = ql_bundle_path(l);
    QlFitsHeader h;
    if (!ql_fits_file_can_be_labelled(path.c_str(), &h))
        return 1;
    std::string leaf = leaf_of(path);
    l->show_cr_lf = 0;
    const long header_bytes = h.header_blocks * QL_FITS_BLOCK;
    build_pds_label(tx_edit_box, h.bitpix, h.sample_type, h.naxis1, h.naxis2, leaf.data(),
                    int(header_bytes), int(header_bytes + 1), int(h.file_records));
    return 2;
}

int new_fits_label_setup(WINDOW xdWindow, TXEDIT tx_edit_box)
{
    return open_fits_file(xdWindow, tx_edit_box);
}
