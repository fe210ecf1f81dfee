// column_summary.cpp - the column summary: the minimum, maximum and average
// of a numeric column (or bit column) over every row of the table, the
// minimum and maximum of dates and times, and the count of every distinct
// value of a character column.  Binary integers, IEEE reals and integer bit
// fields are taken straight from the bytes of the blocks read; every other
// item is formatted as the column display shows it and its text scanned.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bit_fields.h"
#include "column_values.h"
#include "item_numbers.h"
#include "item_reader.h"
#include "item_values.h"
#include "no_data_marks.h"

using namespace cv_detail;

const char* const cv_summary_no_values = "     No values to summarise";

int cv_summary_kind_of(COLUMN_INFO* item, bool bit_mode, const char* interchange_format)
{
    if (!item || !item->data_type)
        return CV_SUM_NONE;
    const std::string t = item->data_type;
    int kind = CV_SUM_NONE;
    auto any = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (t == n)
                return true;
        return false;
    };
    if (bit_mode) {
        if (t == "BOOLEAN")
            kind = CV_SUM_CHARACTER;
        else if (any({"INTEGER", "MSB INTEGER"}))
            kind = CV_SUM_SIGNED;
        else if (any({"MSB UNSIGNED INTEGER", "UNSIGNED INTEGER"}))
            kind = CV_SUM_UNSIGNED;
    } else if (any({"ASCII INTEGER", "INTEGER", "LSB INTEGER", "MAC INTEGER", "MSB INTEGER", "PC INTEGER",
                    "SUN INTEGER", "VAX INTEGER"})) {
        kind = CV_SUM_SIGNED;
    } else if (any({"LSB UNSIGNED INTEGER", "MAC UNSIGNED INTEGER", "MSB UNSIGNED INTEGER", "PC UNSIGNED INTEGER",
                    "SUN UNSIGNED INTEGER", "UNSIGNED INTEGER", "VAX UNSIGNED INTEGER"})) {
        kind = CV_SUM_UNSIGNED;
    } else if (any({"ASCII REAL", "FLOAT", "IEEE REAL", "LSB IEEE REAL", "MAC REAL", "MSB IEEE REAL", "PC REAL", "REAL",
                    "SUN REAL", "VAX REAL", "VAXG REAL"})) {
        kind = CV_SUM_REAL;
    } else if (t == "CHARACTER") {
        kind = CV_SUM_CHARACTER;
    } else if (any({"DATE", "TIME"})) {
        kind = CV_SUM_DATE;
    }
    const bool binary = interchange_format && std::strcmp(interchange_format, "BINARY") == 0;
    const bool integer = kind == CV_SUM_SIGNED || kind == CV_SUM_UNSIGNED;
    if (bit_mode) {
        // A bit column's size is in bits: any field of up to 64 bits is
        // taken out whole and fits the accumulator.
        if (integer && item->size > 64)
            kind = CV_SUM_NONE;
    } else if (binary && ((kind == CV_SUM_REAL && item->size >= 9) || (integer && item->size >= 5))) {
        kind = CV_SUM_NONE;
    }
    if ((kind == CV_SUM_CHARACTER || kind == CV_SUM_DATE) && item->size > 60)
        kind = CV_SUM_NONE;
    return kind;
}

namespace {

// One value added to a compensated (Neumaier) sum: `carry` gathers what
// each addition rounded away, so a million values keep every digit the
// average shows.
[[gnu::always_inline]] inline void add_compensated(double* sum, double* carry, double v)
{
    const double t = *sum + v;
    const bool sum_larger = std::fabs(*sum) >= std::fabs(v);
    const double larger = sum_larger ? *sum : v, smaller = sum_larger ? v : *sum;
    *carry += (larger - t) + smaller;
    *sum = t;
}

// sum / count rounded once to the nearest double (ties to even): the exact
// mean of integers whose sum is exact.  0 for no count.
double exact_mean(__int128 sum, long count)
{
    if (count <= 0)
        return 0.0;
    const bool negative = sum < 0;
    unsigned __int128 s = negative ? -static_cast<unsigned __int128>(sum) : static_cast<unsigned __int128>(sum);
    const unsigned __int128 n = static_cast<unsigned __int128>(count);
    // Scaled by 2^k, the quotient has at least 55 bits, so its last bit lies
    // below the bit a double rounds at; a remainder marked there makes the
    // one conversion round as the exact quotient would.
    int k = 0;
    if (s != 0) {
        const uint64_t high = uint64_t(s >> 64);
        const int s_bits = high ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(uint64_t(s));
        const int n_bits = 64 - __builtin_clzll(uint64_t(count));
        k = std::max(0, 55 + n_bits - s_bits);  // s << k keeps below 2^119
    }
    s <<= k;
    const unsigned __int128 q = (s / n) | (s % n != 0 ? 1u : 0u);
    const double mean = std::ldexp(double(q), -k);
    return negative ? -mean : mean;
}

// Minimum, maximum and the sum of the numbers of one summary, divided once
// at the end for the average; the first number sets both ends.
struct Sums {
    double dmin = 0, dmax = 0;
    long lmin = 0, lmax = 0;
    unsigned long umin = 0, umax = 0;
    bool first = true;
    // Reals: a compensated sum (add_compensated).
    double sum = 0, carry = 0;
    // Integers: their sum, exact.  Values of at most 64 bits from rows of at
    // least a byte each stay far inside its 127 bits.
    __int128 isum = 0;
    long counted = 0;
    long missing = 0, invalid = 0;  // values left out as no data
    long lacking = 0;               // values left out: their rows lack the field
    long first_lacking = 0;         // the first such row (from 1)

    // A sum past the largest double (or a value that is none) leaves no
    // average to show.
    bool overflow() const { return !std::isfinite(sum + carry); }
    double real_average() const { return counted > 0 ? (sum + carry) / double(counted) : 0.0; }
    double integer_average() const { return exact_mean(isum, counted); }
    void take_real(double v)
    {
        dmin = first ? v : std::min(dmin, v);
        dmax = first ? v : std::max(dmax, v);
        first = false;
        ++counted;
        add_compensated(&sum, &carry, v);
    }
    void take_signed(long v) { take_integers(v, v, v, 1); }
    void take_unsigned(unsigned long v) { take_integers(v, v, v, 1); }
    // The ends of `n` reals taken in a run; their sum is added as they are.
    void take_ends(double lo, double hi, long n)
    {
        if (n == 0)
            return;
        dmin = first ? lo : std::min(dmin, lo);
        dmax = first ? hi : std::max(dmax, hi);
        first = false;
        counted += n;
    }
    // `n` integers taken in a run: their ends and their sum.
    void take_integers(long lo, long hi, __int128 run_sum, long n)
    {
        if (n == 0)
            return;
        lmin = first ? lo : std::min(lmin, lo);
        lmax = first ? hi : std::max(lmax, hi);
        first = false;
        isum += run_sum;
        counted += n;
    }
    void take_integers(unsigned long lo, unsigned long hi, __int128 run_sum, long n)
    {
        if (n == 0)
            return;
        umin = first ? lo : std::min(umin, lo);
        umax = first ? hi : std::max(umax, hi);
        first = false;
        isum += run_sum;
        counted += n;
    }
    // Counts a value that stands for no data instead of taking it: true
    // when `mark` says it is one.
    bool left_out(int mark)
    {
        missing += mark == NoDataMarks::MISSING;
        invalid += mark == NoDataMarks::INVALID;
        return mark != NoDataMarks::VALUE;
    }
};

// The loops over a run of `n` items from `p` on, `step` bytes apart, one
// for each way of decoding an item (`decode`, inlined) and with the no-data
// check compiled in only for an item that has constants: the ends and sums
// stay in registers, and the loop asks nothing of the column while it runs.
// Each returns true when the text of an item would be asterisks.

// The reals of one run as they are taken: their ends and their compensated
// sum, carried on from the summary's, written back once the run is over.
struct RealRun {
    double lo = HUGE_VAL, hi = -HUGE_VAL;  // no decoded real is infinite or NaN
    double sum, carry;
    long counted = 0;
    bool odd = false;  // an item's text would be asterisks

    explicit RealRun(const Sums* sums) : sum(sums->sum), carry(sums->carry) {}
    template <bool Marked>
    [[gnu::always_inline]] void take(Sums* sums, double v, const NoDataMarks& marks)
    {
        if constexpr (Marked) {
            if (sums->left_out(marks.of_real(v)))
                return;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        add_compensated(&sum, &carry, v);
        ++counted;
    }
    bool finish(Sums* sums) const
    {
        sums->sum = sum;
        sums->carry = carry;
        sums->take_ends(lo, hi, counted);
        return odd;
    }
};

// IEEE reals: decode(p, &v) gives an ItemValue.
template <bool Marked, typename Decode>
[[gnu::noinline]] bool take_reals(Sums* sums, const unsigned char* p, long n, long step, const Decode& decode,
                                  const NoDataMarks& marks)
{
    RealRun run(sums);
    for (long k = 0; k < n; ++k, p += step) {
        double v = 0;
        const ItemValue got = decode(p, &v);
        if (got == ITEM_NUMBER)
            run.take<Marked>(sums, v, marks);
        else
            run.odd = run.odd || got == ITEM_ASTERISKS;
    }
    return run.finish(sums);
}

// PC_REAL items of 4 bytes: their ten decimals made two rows at a time
// (float_fixed10_pair) for a run of up to 16 rows ahead, then taken in row
// order as take_reals takes them.  A real with the all-ones exponent field
// goes through ieee_number, as anywhere else.
template <bool Marked>
[[gnu::noinline]] bool take_lsb_floats(Sums* sums, const unsigned char* p, long n, long step, const NoDataMarks& marks)
{
    constexpr long kAhead = 16;  // even
    auto float_at = [](const unsigned char* q) {
        const uint32_t u = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
        return std::bit_cast<float>(u);
    };
    RealRun taken(sums);
    for (long k = 0; k < n; k += kAhead) {
        const long m = std::min(kAhead, n - k);
        const unsigned char* run = p + k * step;
        double values[kAhead];
        for (long i = 0; i < m; i += 2) {
            // An odd run's last row is made twice.
            const float pair[2] = {float_at(run + i * step), float_at(run + std::min(i + 1, m - 1) * step)};
            const Fixed10Pair made = float_fixed10_pair(pair);
            values[i] = made[0];
            values[i + 1] = made[1];
        }
        for (long i = 0; i < m; ++i) {
            double v = values[i];
            if (!std::isfinite(v)) {
                const ItemValue got = ieee_number<false, 4>(run + i * step, &v);
                if (got != ITEM_NUMBER) {
                    taken.odd = taken.odd || got == ITEM_ASTERISKS;
                    continue;
                }
            }
            taken.take<Marked>(sums, v, marks);
        }
    }
    return taken.finish(sums);
}

// Integers of type T (long or unsigned long): decode(p) gives one.
template <bool Marked, typename T, typename Decode>
[[gnu::noinline]] bool take_integers(Sums* sums, const unsigned char* p, long n, long step, const Decode& decode,
                                     const NoDataMarks& marks)
{
    T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::min();
    __int128 sum = 0;
    long counted = 0;
    for (long k = 0; k < n; ++k, p += step) {
        const T v = decode(p);
        if constexpr (Marked) {
            if (sums->left_out(std::is_signed_v<T> ? marks.of_signed(long(v)) : marks.of_unsigned((unsigned long)v)))
                continue;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++counted;
    }
    sums->take_integers(lo, hi, sum, counted);
    return false;
}

// The binary integer of `Size` bytes at p, most significant byte first when
// `Msb`, as the item's text shows it.
template <int Size, bool Msb, bool Signed>
[[gnu::always_inline]] inline auto integer_at(const unsigned char* p)
{
    uint64_t u = 0;
    for (int i = 0; i < Size; ++i)
        u = (u << 8) | p[Msb ? i : Size - 1 - i];
    if constexpr (Signed)
        return long(int64_t(u << (64 - 8 * Size)) >> (64 - 8 * Size));
    else
        return (unsigned long)u;
}

// Calls `f` with the decoding of n's integers (integer_at) as a function
// object of its own type.
template <bool Signed, typename F>
void with_integer(const ItemNumber& n, F&& f)
{
    if (n.msb) {
        if (n.size == 1)
            f([](const unsigned char* p) { return integer_at<1, true, Signed>(p); });
        else if (n.size == 2)
            f([](const unsigned char* p) { return integer_at<2, true, Signed>(p); });
        else if (n.size == 4)
            f([](const unsigned char* p) { return integer_at<4, true, Signed>(p); });
        else
            f([](const unsigned char* p) { return integer_at<8, true, Signed>(p); });
    } else if (n.size == 1) {
        f([](const unsigned char* p) { return integer_at<1, false, Signed>(p); });
    } else if (n.size == 2) {
        f([](const unsigned char* p) { return integer_at<2, false, Signed>(p); });
    } else if (n.size == 4) {
        f([](const unsigned char* p) { return integer_at<4, false, Signed>(p); });
    } else {
        f([](const unsigned char* p) { return integer_at<8, false, Signed>(p); });
    }
}

// One summary: the item and its kind, the reader of its rows, and what the
// rows gave so far.
class Summary {
public:
    Summary(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
            const cv_view& view, cv_summary* out)
        : table_(table), column_(column), bit_column_(bit_column), view_(view), out_(out),
          reader_(fv, table, column, bit_column, view, kCvBlockBytes)
    {
    }
    ~Summary() { ts_cleanup_occurrence_1(tree_); }
    Summary(const Summary&) = delete;
    Summary& operator=(const Summary&) = delete;

    void run()
    {
        if (!start())
            return;
        take_bytes();
        take_texts();
        tell_warnings();
        write_lines();
    }

private:
    // The checks and the data file opened, then the item's kind; false
    // after the notes that say why there is no summary.
    bool start();
    // Binary integers, IEEE reals and integer bit fields: the numbers
    // straight from the bytes of the block read, for as long as the file
    // holds whole items.
    void take_bytes();
    template <bool Marked>
    void take_bytes_of();
    template <bool Marked>
    void take_bit_fields();
    template <typename Take>
    void from_bytes(const Take& take);
    // The rows left: each item formatted and its text taken by the kind's
    // rule.
    void take_texts();
    void take_text(const std::string& text);
    void count_text(const std::string& text);
    void tell_warnings();
    void write_lines();

    TABLE_INFO* table_;
    COLUMN_INFO* column_;
    COLUMN_INFO* bit_column_;
    const cv_view& view_;
    cv_summary* out_;
    ItemReader reader_;
    COLUMN_INFO* item_ = nullptr;  // the bit column in bit-column mode, else the column
    int kind_ = CV_SUM_NONE;
    ItemNumber number_;                // how a column's items are taken from their bytes
    std::optional<NoDataMarks> marks_;
    long rows_ = 0;  // rows to summarise: the label's, at most those the file can hold
    long r_ = 0;     // the next row
    OCCURRENCE_ENTRY* tree_ = nullptr;
    bool table_full_ = false, suspicious_ = false, overflow_ = false;
    bool first_date_ = true;
    std::string tmin_, tmax_;
    Sums sums_;
};

bool Summary::start()
{
    reader_.gather_long_fields();
    if (!reader_.open(&out_->messages)) {
        out_->messages.push_back({CV_NOTE, view_.show_bit_column ? "The bit column cannot be displayed."
                                                                 : "The column cannot be displayed."});
        return false;
    }
    item_ = view_.show_bit_column ? bit_column_ : column_;
    kind_ = cv_summary_kind_of(item_, view_.show_bit_column, table_->interchange_format);
    if (kind_ == CV_SUM_NONE) {
        out_->messages.push_back(
            {CV_NOTE, "     Unable to display a summary for this data type and/or column size.\n"});
        return false;
    }
    if (kind_ == CV_SUM_REAL || kind_ == CV_SUM_SIGNED || kind_ == CV_SUM_UNSIGNED)
        reader_.read_numbers();
    rows_ = std::min(table_->row_count, reader_.rows_in_file());
    number_ = view_.show_bit_column ? ItemNumber{} : item_number_of(column_, table_);
    const bool binary = !table_->interchange_format || std::strcmp(table_->interchange_format, "ASCII") != 0;
    marks_.emplace(item_, view_.show_bit_column ? ItemNumber{} : number_,
                   view_.show_bit_column && bit_column_ ? bit_column_->size : 0, binary);
    return true;
}

// `take(sums, p, n, step)` takes the run of `n` items from `p` on, `step`
// bytes apart (take_reals, take_integers); true when the text of one would
// be asterisks.
template <typename Take>
void Summary::from_bytes(const Take& take)
{
    bool odd = false;
    while (r_ < rows_) {
        const unsigned char* p = reader_.whole_item(r_);
        if (!p)
            break;  // the text reading below says what is wrong
        const long n = reader_.rows_in_block(r_, rows_);
        odd = take(&sums_, p, n, reader_.row_len()) || odd;
        r_ += n;
        out_->rows_read += n;
    }
    suspicious_ = suspicious_ || odd;
}

// The loops over the bytes, with the no-data check compiled in only for an
// item that has constants: every other summary runs as fast as ever.
void Summary::take_bytes()
{
    if (!reader_.fixed())
        return;
    if (marks_->any()) {
        view_.show_bit_column ? take_bit_fields<true>() : take_bytes_of<true>();
    } else {
        view_.show_bit_column ? take_bit_fields<false>() : take_bytes_of<false>();
    }
}

template <bool kMarked>
void Summary::take_bytes_of()
{
    const NoDataMarks& marks = *marks_;
    if (kind_ == CV_SUM_REAL && number_.how == ItemNumber::IEEE && !number_.msb && number_.size == 4)
        from_bytes([&](Sums* sums, const unsigned char* p, long n, long step) {
            return take_lsb_floats<kMarked>(sums, p, n, step, marks);
        });
    else if (kind_ == CV_SUM_REAL && number_.how == ItemNumber::IEEE)
        with_ieee_number(number_, [&](auto decode) {
            from_bytes([&](Sums* sums, const unsigned char* p, long n, long step) {
                return take_reals<kMarked>(sums, p, n, step, decode, marks);
            });
        });
    else if (kind_ == CV_SUM_SIGNED && number_.how == ItemNumber::INTEGER && number_.is_signed)
        with_integer<true>(number_, [&](auto decode) {
            from_bytes([&](Sums* sums, const unsigned char* p, long n, long step) {
                return take_integers<kMarked, long>(sums, p, n, step, decode, marks);
            });
        });
    else if (kind_ == CV_SUM_UNSIGNED && number_.how == ItemNumber::INTEGER && !number_.is_signed)
        with_integer<false>(number_, [&](auto decode) {
            from_bytes([&](Sums* sums, const unsigned char* p, long n, long step) {
                return take_integers<kMarked, unsigned long>(sums, p, n, step, decode, marks);
            });
        });
}

// Integer bit columns of a binary table: the field's 64 bits as the 8-byte
// integer its text shows.
template <bool kMarked>
void Summary::take_bit_fields()
{
    long bit_display = -1;
    const ColumnFormatter how = bit_column_ ? bit_formatter_of(bit_column_, table_, &bit_display) : FMT_NONE;
    const bool is_signed = kind_ == CV_SUM_SIGNED && how == FMT_MSB_SIGNED;
    if (!is_signed && !(kind_ == CV_SUM_UNSIGNED && how == FMT_MSB_UNSIGNED))
        return;
    const BitPlan plan = bit_plan(bit_column_, view_.bit_item_count, column_->size, bit_field_signed(bit_column_));
    if (!plan.ok) {
        // The field lies beyond the value: every text would be asterisks.
        from_bytes([](Sums*, const unsigned char*, long, long) { return true; });
        return;
    }
    const NoDataMarks& marks = *marks_;
    // An LSB bit string is turned round into `turned` first, with the slack
    // a field's nine bytes may reach into.
    std::vector<unsigned char> turned(size_t(column_->size) + kItemSlack);
    const long size = column_->size;
    auto field = [&](auto lsb_string, const unsigned char* p) {
        if constexpr (decltype(lsb_string)::value) {
            std::reverse_copy(p, p + size, turned.begin());
            p = turned.data();
        }
        return bit_field_at(plan, p + plan.first_byte);
    };
    auto take = [&](auto lsb_string) {
        if (is_signed)
            from_bytes([&](Sums* sums, const unsigned char* p, long n, long step) {
                return take_integers<kMarked, long>(
                    sums, p, n, step, [&](const unsigned char* q) { return long(field(lsb_string, q)); }, marks);
            });
        else
            from_bytes([&](Sums* sums, const unsigned char* p, long n, long step) {
                return take_integers<kMarked, unsigned long>(
                    sums, p, n, step, [&](const unsigned char* q) { return (unsigned long)field(lsb_string, q); },
                    marks);
            });
    };
    if (is_lsb_bit_string(column_->data_type))
        take(std::true_type{});
    else
        take(std::false_type{});
}

void Summary::take_texts()
{
    std::string text;
    for (; r_ < rows_; ++r_) {
        bool last = false;
        // An item the data file holds only in part is no value: it ends
        // the rows summarised, as the end of the data does.
        if (reader_.read(r_, &text, &out_->messages, &last) != CV_GOT_VALUE)
            break;
        ++out_->rows_read;
        // A SPREADSHEET field with nothing in it (adjacent delimiters, or
        // "") is no value, not a name or a number; one the row lacks is
        // left out and counted.
        if (reader_.field_lacking()) {
            if (sums_.lacking++ == 0)
                sums_.first_lacking = r_ + 1;
        } else if (!reader_.field_empty()) {
            take_text(text);
        }
        if (last)
            break;
    }
    out_->values_counted = sums_.counted;
    out_->values_left_out = sums_.missing + sums_.invalid + sums_.lacking;
    overflow_ = sums_.overflow();
}

void Summary::take_text(const std::string& text)
{
    const NoDataMarks& marks = *marks_;
    switch (kind_) {
    case CV_SUM_REAL:
    case CV_SUM_SIGNED:
    case CV_SUM_UNSIGNED: {
        // The one rule by which the plot reads the same texts.
        const NoDataMarks::Kind k = kind_ == CV_SUM_REAL     ? NoDataMarks::REAL
                                    : kind_ == CV_SUM_SIGNED ? NoDataMarks::SIGNED
                                                             : NoDataMarks::UNSIGNED;
        const cv_value v = value_of_text(k, marks, text, &suspicious_);
        if (v.what == cv_value::NONE || sums_.left_out(v.mark))
            break;
        if (kind_ == CV_SUM_REAL)
            sums_.take_real(v.number);
        else if (kind_ == CV_SUM_SIGNED)
            sums_.take_signed(v.sval);
        else
            sums_.take_unsigned(v.uval);
        break;
    }
    case CV_SUM_CHARACTER:
        if (!sums_.left_out(marks.of_text(text)))
            count_text(text);
        break;
    case CV_SUM_DATE:
        if (sums_.left_out(marks.of_text(text)))
            break;
        if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
            tmin_ = first_date_ || text < tmin_ ? text : tmin_;
            tmax_ = first_date_ || text > tmax_ ? text : tmax_;
            first_date_ = false;
        } else {
            count_text(text);
        }
        break;
    default: break;
    }
}

void Summary::count_text(const std::string& text)
{
    if (ts_occurrence_count_1 >= 500) {
        table_full_ = true;
        return;
    }
    tree_ = ts_insert_occurrence_1(tree_, text.c_str());
}

void Summary::tell_warnings()
{
    auto& M = out_->messages;
    reader_.long_fields_message(&M);
    // Rows the data file does not hold whole are left out, and said.
    if ((reader_.data_ended() || rows_ < table_->row_count) && out_->rows_read < table_->row_count)
        M.push_back({CV_WARNING, cv_printf("The summary is of the rows the data file holds: %ld of the "
                                           "label's %ld.  ",
                                           out_->rows_read, table_->row_count) +
                                     reader_.past_end_text()});
    if (table_full_)
        M.push_back({CV_WARNING, " WARNING: Occurrence table exceeded maximum size. All values will not be "
                                 "counted in the table."});
    if (overflow_)
        M.push_back({CV_WARNING, " WARNING: Overflow occurred during computation of average."});
    if (suspicious_)
        M.push_back({CV_WARNING, "\n     WARNING: Numeric column contains suspicious characters.\n"});
    if (overflow_ || suspicious_)
        M.push_back({CV_WARNING, "     WARNING: Computed values may be incorrect.\n\n"});
}

void Summary::write_lines()
{
    out_->clear_text = true;
    auto& L = out_->lines;
    const bool numeric = kind_ == CV_SUM_REAL || kind_ == CV_SUM_SIGNED || kind_ == CV_SUM_UNSIGNED;
    // No value to summarise (every one a no-data constant, or no rows): no
    // minimum, maximum or average is made up.
    const bool nothing = numeric ? sums_.counted == 0 : !tree_ && first_date_ && !table_full_;
    if (nothing)
        L.push_back(cv_summary_no_values);
    switch (nothing ? CV_SUM_NONE : kind_) {
    case CV_SUM_REAL:
        L.push_back(cv_printf("     Minimum:             %e", sums_.dmin));
        L.push_back(cv_printf("     Maximum:             %e", sums_.dmax));
        L.push_back(cv_printf("     Approximate Average: %e", sums_.real_average()));
        break;
    case CV_SUM_SIGNED:
        L.push_back(cv_printf("     Minimum:             %ld", sums_.lmin));
        L.push_back(cv_printf("     Maximum:             %ld", sums_.lmax));
        L.push_back(cv_printf("     Approximate Average: %.6f", sums_.integer_average()));
        break;
    case CV_SUM_UNSIGNED:
        L.push_back(cv_printf("     Minimum:             %lu", sums_.umin));
        L.push_back(cv_printf("     Maximum:             %lu", sums_.umax));
        L.push_back(cv_printf("     Approximate Average: %.6f", sums_.integer_average()));
        break;
    case CV_SUM_DATE:
        L.push_back("     Minimum: " + tmin_.substr(0, 255));
        L.push_back("     Maximum: " + tmax_.substr(0, 255));
        ts_occurrence_lines(tree_, &L);
        break;
    case CV_SUM_CHARACTER:
        if (tree_) {
            L.push_back(view_.show_bit_column ? "     Bit Column contains: " : "     Column contains: ");
            ts_occurrence_lines(tree_, &L);
        }
        break;
    default: break;
    }
    marks_->left_out_lines(sums_.missing, sums_.invalid, &L, !numeric, sums_.lacking, sums_.first_lacking);
}

}  // namespace

void cv_summarize(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
                  const cv_view& view, cv_summary* out)
{
    *out = cv_summary{};
    ts_occurrence_count_1 = 0;
    ts_line_count_1 = 0;
    Summary(fv, table, column, bit_column, view, out).run();
    // Values that may be shifted say so beside the numbers made of them.
    if (out->clear_text && out->rows_read > 0)
        if (const std::string shifted = cv_shift_warning(fv, table); !shifted.empty())
            out->lines.push_back("     (" + shifted + ")");
}
