// label_text_window.cpp - the label/text window 105: the text of one file in a scrolling
// text view, one paragraph per record, with the record's line ends shown as
// "<CR>" and "<LF>".  It shows a product's label (Full Label, or an object
// chosen in a hierarchy that only text can show) or a file opened as text.
//
// A label is shown up to and including its END line: an attached label is
// followed by the product's binary data, which is never shown as text (nor
// is the binary part of any file opened as text).  The
// window notes whether what it shows is the whole file, because Save may
// only replace a file that holds nothing else.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "data_start.h"
#include "label_windows.h"
#include "menu_ops.h"
#include "resources.h"
#include "stream_l.h"

namespace {

// ---- resource -------------------------------------------------------------

const XVT_RES_CTL kControls[] = {
    {WO_TE, 1, {0, 4, 470, 634}, nullptr, 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_LABEL_TEXT, W_DOC, {20, 10, 490, 644}, "Quorvel - Label/Text",
    WSF_SIZE | WSF_CLOSE | WSF_HSCROLL | WSF_VSCROLL, QL_MENUBAR_QRVL,
    kControls, int(std::size(kControls)),
};

// ---- state ----------------------------------------------------------------

// What a label/text window knows beyond its bundle.
struct TextWindow {
    bool whole_file = false;   // the paragraphs hold every byte of the file as text
    std::string saved_as;      // the file the last Save As wrote; Save writes it too
};
std::map<WINDOW, TextWindow> g_windows;

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

Lstate* valid_lstate(WINDOW w)
{
    Genstate* g = bundle_of(w);
    return g && g->lstate && g->lstate->vflag ? g->lstate : nullptr;
}

// ---- reading ----------------------------------------------------------------

bool is_blank_byte(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool all_blank(const char* p, size_t n)
{
    return std::all_of(p, p + n, [](char c) { return is_blank_byte(static_cast<unsigned char>(c)); });
}

// Length of the part of a record that is text: no control bytes but the
// blanks and line ends (and a form feed, which some labels carry).
size_t text_prefix(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if ((c < 32 && !is_blank_byte(c) && c != '\f') || c == 127)
            return i;
    }
    return n;
}

// Whether a record is a label's END statement: "END" in any case, then
// nothing but blanks or a comment, or straight away the data (a label
// written without a final line end runs into the data).  *keep gets the
// length to show: the word and the blanks and line end after it.
bool is_end_statement(const char* p, size_t n, size_t* keep)
{
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t'))
        ++i;
    if (n - i < 3 || strncasecmp(p + i, "END", 3) != 0)
        return false;
    i += 3;
    size_t j = i;
    while (j < n && is_blank_byte(static_cast<unsigned char>(p[j])))
        ++j;
    const bool rest_is_comment = n - j >= 2 && p[j] == '/' && p[j + 1] == '*';
    const unsigned char next = j < n ? static_cast<unsigned char>(p[j]) : 0;
    const bool rest_is_data = j < n && j == i && (next < 32 || next > 126);
    if (j < n && !rest_is_comment && !rest_is_data)
        return false;
    *keep = rest_is_comment ? n : j;
    return true;
}

// Follows double-quoted texts over the records of a label, so that a line
// of a quoted text that reads "end" is not taken for the END statement.
class QuoteTracker {
public:
    bool inside() const { return in_quote_; }
    void feed(const char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (in_comment_) {
                if (p[i] == '*' && i + 1 < n && p[i + 1] == '/') {
                    in_comment_ = false;
                    ++i;
                }
            } else if (p[i] == '"') {
                in_quote_ = !in_quote_;
            } else if (!in_quote_ && p[i] == '/' && i + 1 < n && p[i + 1] == '*') {
                in_comment_ = true;
                ++i;
            }
        }
        in_comment_ = false;  // comments end with their line
    }

private:
    bool in_quote_ = false;
    bool in_comment_ = false;
};

// Whether the file ends its lines with CR alone (older Mac text): it holds
// a CR and no LF at all.  Reads only up to the first LF of any other file.
bool lines_end_in_cr_alone(const char* path)
{
    if (OdlNonRegularKind(path))
        return false;  // a device never ends, a FIFO may never be written
    std::ifstream in(path, std::ios::binary);
    char chunk[65536];
    bool cr = false;
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const size_t got = size_t(in.gcount());
        if (std::memchr(chunk, '\n', got))
            return false;
        cr = cr || std::memchr(chunk, '\r', got) != nullptr;
    }
    return cr;
}

// The box for a file that cannot be opened, with the reason when it is no
// regular file.
void post_cannot_open(const char* path)
{
    const std::string why = KylNotRegularFile(path);
    xvt_dm_post_error("Label/Text - could not open file %s%s%s", path, why.empty() ? "" : "\n", why.c_str());
}

// The records of a file as the label/text window takes them.
class RecordSource {
public:
    explicit RecordSource(const char* path) : path_(path) {}
    ~RecordSource() { KylCloseStream(stream_); }

    // Opens the file; false when it cannot be read.  The record layer needs
    // six bytes to tell the record format; a shorter file is a text file of
    // at most one or two lines and is split at its line feeds here.
    bool open()
    {
        if (OdlNonRegularKind(path_))
            return false;
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            return false;
        char head[6];
        in.read(head, sizeof head);
        if (in.gcount() < std::streamsize(sizeof head)) {
            short_text_.assign(head, size_t(in.gcount()));
            is_short_ = true;
            line_end_ = short_text_.find('\n') == std::string::npos && short_text_.find('\r') != std::string::npos
                            ? '\r'
                            : '\n';
            return true;
        }
        in.close();
        stream_ = KylOpenStream(path_, KY_UNKNOWN_RECORD_TYPE, 0, 0, "r");
        if (stream_ && stream_->record_type == KY_STREAM && lines_end_in_cr_alone(path_))
            line_end_ = '\r';
        return stream_ != nullptr;
    }

    // The byte that ends a line of this file: LF, or CR for a file that
    // holds no LF.
    char line_end() const { return line_end_; }

    // Next record; false at the end of the file or when the layer fails.
    bool next(const char** data, size_t* n)
    {
        if (is_short_) {
            if (short_pos_ >= short_text_.size())
                return false;
            size_t end = short_text_.find(line_end_, short_pos_);
            end = end == std::string::npos ? short_text_.size() : end + 1;
            *data = short_text_.data() + short_pos_;
            *n = end - short_pos_;
            short_pos_ = end;
            return true;
        }
        if (stream_->record_type == KY_STREAM)
            return line_end_ == '\r' ? next_cr_line(data, n) : next_line(data, n);
        return next_record(data, n);
    }

    // The reading ended at a clean end of file, not a failure.
    bool clean_end() const { return is_short_ || (stream_ && !stream_->failed); }
    // STREAM records end at line feeds: saving them as lines gives the file back.
    bool lines_are_records() const { return is_short_ || (stream_ && stream_->record_type == KY_STREAM); }
    bool is_gif() const { return stream_ && stream_->record_type == KY_GIF_FILE; }
    bool variable_length() const { return stream_ && stream_->record_type == KY_VARIABLE_LENGTH; }

private:
    // One record as the layer returns it.
    bool next_record(const char** data, size_t* n)
    {
        char* buf = nullptr;
        long got = 0;
        const long before = stream_->current_position;
        if (KylReadStream(stream_, 0, &buf, -1, &got) != 0 || got < 0)
            return false;
        // A read that neither delivers nor moves would repeat for ever.
        if (got == 0 && stream_->current_position == before)
            return false;
        *data = buf;
        *n = size_t(got);
        return true;
    }

    // One line of a STREAM file with its own line end.  The layer hands the
    // CR or LF that follows a line's LF over with that line (so that LF CR
    // ends read as one); where that byte begins the next line - the CR of a
    // CR LF blank line, or a second LF - it is carried over to the next
    // line here.
    bool next_line(const char** data, size_t* n)
    {
        line_.clear();
        if (carry_ == '\n') {
            carry_ = 0;
            line_.assign(1, '\n');  // a blank line of LF ends
        } else {
            if (carry_)
                line_ += carry_;
            carry_ = 0;
            const char* rec = nullptr;
            size_t len = 0;
            if (!next_record(&rec, &len)) {
                if (line_.empty())
                    return false;
            } else {
                line_.append(rec, len);
            }
            const size_t k = line_.size();
            if (k >= 2 && line_[k - 2] == '\n' && (line_[k - 1] == '\n' || line_[k - 1] == '\r')) {
                const bool lf_cr_end = line_[k - 1] == '\r' && (k < 3 || line_[k - 3] != '\r');
                if (!lf_cr_end) {
                    carry_ = line_[k - 1];
                    line_.pop_back();
                }
            }
        }
        *data = line_.data();
        *n = line_.size();
        return true;
    }

    // One line of a file whose lines end in CR alone.  The layer's records
    // of such a file end only where its line limit or the file does, so a
    // line may begin in one record and end in the next: the records are
    // joined and cut after every CR.  A line longer than the limit comes
    // in pieces of the limit, as one ended by LF does.
    bool next_cr_line(const char** data, size_t* n)
    {
        constexpr size_t kPiece = KY_STREAM_BUFFER_BYTES - 1;  // the layer's line limit
        line_.swap(cr_rest_);
        cr_rest_.clear();
        bool ended = !line_.empty() && line_.back() == '\r';
        while (!ended && line_.size() < kPiece) {
            if (cr_pos_ >= cr_len_) {
                if (!next_record(&cr_record_, &cr_len_)) {
                    cr_len_ = cr_pos_ = 0;
                    break;  // the file's last line may end without its CR
                }
                cr_pos_ = 0;
            }
            const void* cr = std::memchr(cr_record_ + cr_pos_, '\r', cr_len_ - cr_pos_);
            const size_t end = cr ? size_t(static_cast<const char*>(cr) - cr_record_) + 1 : cr_len_;
            line_.append(cr_record_ + cr_pos_, end - cr_pos_);
            cr_pos_ = end;
            ended = cr != nullptr;
        }
        if (line_.empty())
            return false;
        if (line_.size() > kPiece) {
            cr_rest_.assign(line_, kPiece, std::string::npos);
            line_.resize(kPiece);
        }
        *data = line_.data();
        *n = line_.size();
        return true;
    }

    const char* path_;
    char line_end_ = '\n';
    const char* cr_record_ = nullptr;  // the record being cut at its CRs
    size_t cr_len_ = 0, cr_pos_ = 0;
    std::string cr_rest_;  // what the last piece left of a line past the limit
    std::string line_;
    char carry_ = 0;
    KyStreamStruct* stream_ = nullptr;
    bool is_short_ = false;
    std::string short_text_;
    size_t short_pos_ = 0;
};

void note_binary_rest(const char* path)
{
    if (timed_browse != 1)
        xvt_dm_post_note("Label/Text - the rest of %s is binary data, which is not shown as text.", path);
}

// Fills tx with the records of the file.  With label_only the reading stops
// after the END statement.  *whole_out tells whether the paragraphs hold the
// whole file.  Returns 1, or 0 after a reported failure.
long fill_text(TXEDIT tx, const char* path, bool label_only, bool* whole_out, int* show_cr_lf)
{
    *whole_out = false;
    RecordSource src(path);
    if (!src.open()) {
        post_cannot_open(path);
        return 0;
    }
    xvt_tx_suspend(tx);
    if (!xvt_tx_clear(tx)) {
        xvt_tx_resume(tx);
        xvt_dm_post_error("Label/Text - clear text");
        return 0;
    }
    if (src.is_gif()) {
        xvt_tx_resume(tx);
        xvt_dm_post_note("Label/Text - %s is a GIF image, not text", path);
        return 0;
    }

    bool whole = src.lines_are_records();
    bool ended = false;         // the END statement has been shown
    bool unterminated = false;  // the last record did not end a line
    QuoteTracker quotes;
    // Zero bytes read as variable-length records make empty records, as
    // many as the file has pairs of them: text opens with a line and holds
    // no long run of empty ones, so such records are binary data.
    constexpr long kMostEmptyRecords = 64;
    long records = 0, empty_run = 0;
    const char* data;
    size_t n;
    while (src.next(&data, &n)) {
        ++records;
        if (src.variable_length()) {
            empty_run = n == 0 ? empty_run + 1 : 0;
            if (n == 0 && (records == 1 || empty_run > kMostEmptyRecords)) {
                // The run's paragraphs so far go with it.
                for (long k = 1; k < empty_run && xvt_tx_get_num_pars(tx) > 0; ++k)
                    xvt_tx_rem_par(tx, T_PNUM(xvt_tx_get_num_pars(tx) - 1));
                xvt_tx_resume(tx);
                note_binary_rest(path);
                return 1;
            }
        }
        if (ended) {
            // After END only padding may follow for the label to be the
            // whole file.
            if (!all_blank(data, n)) {
                whole = false;
                break;
            }
            continue;
        }
        // A line too long for one record arrives in pieces; as paragraphs
        // they would be saved as separate lines.
        if (unterminated)
            whole = false;
        size_t keep = n;
        bool stop = false;
        if (label_only && !quotes.inside() && is_end_statement(data, n, &keep)) {
            ended = true;
            if (!all_blank(data + keep, n - keep)) {
                whole = false;
                n = keep;
                stop = true;
            }
        }
        // Binary data is never shown as text: a label that lacks its END
        // line still ends where the data begins, and a file opened as text
        // shows its text up to its first binary byte.
        const size_t text_bytes = text_prefix(data, n);
        const bool binary = text_bytes < n;
        if (binary) {
            whole = false;
            n = text_bytes;
        }
        unterminated = std::memchr(data, src.line_end(), n) == nullptr;
        quotes.feed(data, n);
        if (n > 0 || !binary) {
            const std::string par = ql_mark_line_ends(data, n);
            if (!xvt_tx_add_par(tx, TX_APPEND, par.c_str())) {
                xvt_tx_resume(tx);
                xvt_dm_post_error("Label/Text - error adding paragraph.");
                return 0;
            }
            *show_cr_lf = 1;
        }
        if (binary) {
            xvt_tx_resume(tx);
            note_binary_rest(path);
            return 1;
        }
        if (stop)
            break;
    }
    xvt_tx_resume(tx);
    *whole_out = whole && src.clean_end();
    return 1;
}

// Whether the file can be shown as text, asked before a window is made for
// it, so that a refused file never stands as an empty window behind its
// message.  false after the message.
bool text_can_be_shown(const char* path)
{
    RecordSource src(path);
    if (!src.open()) {
        post_cannot_open(path);
        return false;
    }
    if (src.is_gif()) {
        xvt_dm_post_note("Label/Text - %s is a GIF image, not text", path);
        return false;
    }
    return true;
}

// ---- events -----------------------------------------------------------------

void set_edit_items(WINDOW w, BOOLEAN on)
{
    for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
        xvt_menu_set_item_enabled(w, tag, on);
}

// Returns false when the create step failed (the window then goes).
bool fullbl_create(WINDOW w)
{
    ql_bundle_hold(bundle_of(w), w);
    set_edit_items(w, TRUE);
    xvt_menu_set_item_enabled(w, M_FONT, TRUE);
    if (!full_label(w))
        return false;
    Lstate* l = valid_lstate(w);
    xvt_tx_set_scroll_callback(l->tx, scroll_callback);
    // The View menu's mark says whether the markers are shown.
    xvt_menu_set_item_checked(w, 1059, l->show_cr_lf == 1 ? TRUE : FALSE);
    xvt_menu_set_item_enabled(w, 1004, TRUE);
    xvt_menu_set_item_enabled(w, 1005, TRUE);
    return true;
}

void fullbl_destroy(WINDOW w, EVENT* ev)
{
    xdRemoveHelpAssoc(w);
    xvt_tx_process_event(w, ev);
    Genstate* g = bundle_of(w);
    g_windows.erase(w);
    if (!g || !g->lstate || !g->lstate->vflag) {
        xvt_dm_post_error("Label/Text - invalid state");
    } else {
        Lstate* l = g->lstate;
        if (l->flflag == w)
            l->flflag = NULL_WIN;
        if (l->tx != NULL_TXEDIT && xvt_tx_get_win(l->tx) == w)
            l->tx = NULL_TXEDIT;
    }
    // A bundle built for this window goes with it, valid or not: the
    // window is then its last holder.
    ql_window_let_go(w);
}

TXEDIT valid_text(WINDOW w)
{
    Lstate* l = valid_lstate(w);
    return l ? l->tx : NULL_TXEDIT;
}

void fullbl_size(WINDOW w) { ql_text_view_size(w, valid_text(w)); }

void fullbl_scroll(WINDOW w, const EVENT* ev, bool vertical) { ql_text_view_scroll(w, valid_text(w), ev, vertical); }

void fullbl_font(WINDOW w, const EVENT* ev) { ql_text_view_font(w, valid_text(w), ev); }

// Turns every paragraph of tx through `convert`; 1, or 0 after a reported
// failure (paragraphs done so far stay done).
int convert_paragraphs(TXEDIT tx, std::string (*convert)(const char*, size_t))
{
    xvt_scr_set_busy_cursor();
    for (T_PNUM p = 0; p < xvt_tx_get_num_pars(tx); ++p) {
        T_CNUM len = 0;
        const char* text = xvt_tx_get_line(tx, p, A_LOCK | A_GET, 0, &len);
        if (!text)
            continue;
        const std::string out = convert(text, std::strlen(text));
        xvt_tx_get_line(tx, p, A_UNLOCK, 0, nullptr);
        // Insert the new text before the old, then drop the old, so a
        // failure leaves the paragraph as it was.
        if (!xvt_tx_add_par(tx, p, out.c_str())) {
            xvt_dm_post_error("Label/Text - error adding paragraph.");
            return 0;
        }
        xvt_tx_rem_par(tx, T_PNUM(p + 1));
    }
    return 1;
}

}  // namespace

// ---- public -------------------------------------------------------------------

void ql_register_win_105(void) { xvt_res_register_window(&kWindow); }

std::string ql_mark_line_ends(const char* bytes, size_t n)
{
    std::string out;
    out.reserve(n + 8);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n')
            out += "<LF>";
        else if (bytes[i] == '\r')
            out += "<CR>";
        else
            out += bytes[i];
    }
    return out;
}

std::string ql_unmark_line_ends(const char* bytes, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (n - i >= 4 && std::memcmp(bytes + i, "<LF>", 4) == 0) {
            out += '\n';
            i += 3;
        } else if (n - i >= 4 && std::memcmp(bytes + i, "<CR>", 4) == 0) {
            out += '\r';
            i += 3;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

bool ql_text_window_holds_whole_file(WINDOW xdWindow)
{
    auto it = g_windows.find(xdWindow);
    return it != g_windows.end() && it->second.whole_file;
}

std::string ql_text_window_saved_as(WINDOW xdWindow)
{
    auto it = g_windows.find(xdWindow);
    return it == g_windows.end() ? std::string() : it->second.saved_as;
}

void ql_text_window_note_save_as(WINDOW xdWindow, const std::string& path)
{
    auto it = g_windows.find(xdWindow);
    if (it == g_windows.end())
        return;
    it->second.saved_as = path;
    const size_t slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    xvt_vobj_set_title(xdWindow, ql_title("Quorvel - Label/Text - ", leaf.c_str()).c_str());
}

long full_label(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    Lstate* l = g ? g->lstate : nullptr;
    if (l)
        l->flflag = xdWindow;
    if (!l || !l->vflag) {
        xvt_dm_post_error("Label/Text - invalid state");
        return 0;
    }
    xvt_vobj_set_title(xdWindow, ql_title("Quorvel - Label/Text - ", l->file_id).c_str());

    l->tx = xvt_win_get_tx(xdWindow, 1);
    if (l->tx == NULL_TXEDIT) {
        xvt_dm_post_error("Label/Text - missing text edit widget");
        return 0;
    }
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    xvt_menu_set_font_sel(xdWindow, font);
    xvt_tx_set_font(l->tx, font);
    xvt_font_destroy(font);

    l->tflag = (std::strstr(l->file_id, ".TXT") || std::strstr(l->file_id, ".txt")) ? 1 : 0;

    // A bundle with a parsed label shows that label; without one the file
    // itself is the text.
    const bool label_only = l->lp != nullptr;
    bool whole = false;
    if (!fill_text(l->tx, ql_bundle_path(l), label_only, &whole, &l->show_cr_lf))
        return 0;
    g_windows[xdWindow].whole_file = whole;

    if (timed_browse == 1) {
        xvt_timer_create(xdWindow, 2L * browse_interval);
        l->timed_start = 1;
    } else {
        l->timed_start = 0;
    }
    return 1;
}

long WIN_FULLBL_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        // A file that could not be shown leaves no empty window behind its
        // message.
        if (!fullbl_create(xdWindow)) {
            xvt_vobj_destroy(xdWindow);
            return 0;
        }
        break;
    case E_DESTROY:
        fullbl_destroy(xdWindow, xdEvent);
        return 0;
    case E_SIZE:
        fullbl_size(xdWindow);
        break;
    case E_UPDATE:
        if (!xvt_tx_is_scroll_update(xdWindow))
            xvt_dwin_clear(xdWindow, COLOR_WHITE);
        break;
    case E_CLOSE:
    case E_TIMER:
        xvt_vobj_destroy(xdWindow);
        return 0;
    case E_VSCROLL:
        fullbl_scroll(xdWindow, xdEvent, true);
        break;
    case E_HSCROLL:
        fullbl_scroll(xdWindow, xdEvent, false);
        break;
    case E_COMMAND:
        do_QRVL_MENUBAR(xdWindow, xdEvent);
        break;
    case E_FONT:
        fullbl_font(xdWindow, xdEvent);
        break;
    default:
        break;
    }
    xvt_tx_process_event(xdWindow, xdEvent);
    return 0;
}

void menu2_full_label(WINDOW xdWindow)
{
    const Genstate* g = bundle_of(xdWindow);
    if (g && g->lstate && g->lstate->vflag && !xvt_vobj_is_valid(g->lstate->flflag) &&
        !text_can_be_shown(ql_bundle_path(g->lstate)))
        return;
    ql_show_label_window(xdWindow, &Lstate::flflag, QL_WIN_LABEL_TEXT, RCT{20, 10, 490, 644}, WIN_FULLBL_eh,
                         "Label/Text");
}

void open_text(Genstate* genstate)
{
    if (!genstate || !genstate->lstate)
        return;
    genstate->lstate->vflag = 1;
    if (!text_can_be_shown(ql_bundle_path(genstate->lstate))) {
        ql_bundle_free(genstate);
        return;
    }
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_LABEL_TEXT);
    if (!def) {
        xvt_dm_post_error("Open Label/Text - unable to find window definition");
        ql_bundle_free(genstate);
        return;
    }
    def->units = 0;
    def->rct = RCT{20, 10, 490, 644};
    // The window takes the bundle over.  This reference keeps it whole
    // until the window holds it too; a window that refused the file has
    // given its own back already, and then this one frees the bundle.
    ql_bundle_hold(genstate, NULL_WIN);
    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1,
                                        WIN_FULLBL_eh, reinterpret_cast<long>(genstate));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN)
        xvt_dm_post_error("Open Label/Text - unable to create window");
    ql_bundle_drop(genstate);
}

int lines_in_view(WINDOW win) { return ql_text_lines_in_view(valid_text(win)); }

void set_vscroll_range_and_pos(WINDOW win, short set_range, short set_pos)
{
    ql_text_set_vscroll(win, valid_text(win), set_range, set_pos);
}

void scroll_callback(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset)
{
    const WINDOW win = xvt_tx_get_win(tx);
    if (win == NULL_WIN)
        return;
    set_vscroll_range_and_pos(win, nlines != TX_NONE, org_line != TX_NONE);
    ql_text_set_hscroll_pos(win, org_offset);
}

int rm_lf_cr(TXEDIT tx) { return convert_paragraphs(tx, ql_unmark_line_ends); }

int add_lf_cr(TXEDIT tx) { return convert_paragraphs(tx, ql_mark_line_ends); }
