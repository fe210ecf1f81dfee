// action_reports.cpp - how what one user action has to say reaches the
// user: the label and object access libraries' reports and the viewer's
// own warnings and notes wait for the action's refusal, or for its end, and
// a step that failed leaves its caller silent when the user has already
// been told, or chose to stop.
#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "odl_format.h"
#include "ql_utils.h"

namespace {

// What an action has said and not yet shown.  A failed read reports at each
// level it passes through, and an open may pass a warning ("assuming a
// value of 4") before it fails: a box for each would bury the one that
// matters, and would leave the user to match a refusal with a warning shown
// before it.  So the libraries' reports and the viewer's own warnings and
// notes wait here until the action refuses (its error box gives them after
// its words), asks the user something (they are shown before the
// question), or ends (they are shown in one box).
struct Said {
    int kind;        // ODL_MESSAGE_NOTE, _WARNING or _ERROR
    std::string text;
    bool own;        // a box of the viewer's own, else a library's report
    unsigned long serial;
};
std::vector<Said> waiting;
unsigned long next_serial = 0;

// Stops the user chose (ql_user_stopped).
unsigned long g_user_stops = 0;

// Boxes this file posted itself to show what waited: they say nothing new
// of any step, so QlStepMark does not count them.  The next box the message
// hook sees is one of them while g_showing_waiting is set.
long g_shown_again = 0;
bool g_showing_waiting = false;

void library_message(int kind, const char* title, const char* text)
{
    if (!text)
        return;
    // A timed slide show passes over what it cannot show without a word.
    if (timed_browse == 1)
        return;
    std::string msg = title ? std::string(title) + "\n" + text : std::string(text);
    // The same report again at once (a level passing on what the level
    // below said) is shown once.
    if (!waiting.empty() && !waiting.back().own && waiting.back().kind == kind && waiting.back().text == msg)
        return;
    waiting.push_back({kind, std::move(msg), false, next_serial++});
}

std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Paragraphs apart, without the blank lines a text brings at its ends.
void add_paragraph(std::string* text, const std::string& more)
{
    if (text->empty()) {
        *text = more;
        return;
    }
    *text = trimmed(*text) + "\n\n" + trimmed(more);
}

// A box's words and the libraries' reports that came before it, one a
// line, as the box once showed them at once.
struct Group {
    std::string text;
    bool own = false;
    int kind = ODL_MESSAGE_NOTE;  // the box's own kind, or the reports' gravest
};

// The graver of two kinds: an error, then a warning, then a note.
int graver(int a, int b)
{
    if (a == ODL_MESSAGE_ERROR || b == ODL_MESSAGE_ERROR)
        return ODL_MESSAGE_ERROR;
    return a == ODL_MESSAGE_WARNING || b == ODL_MESSAGE_WARNING ? ODL_MESSAGE_WARNING : ODL_MESSAGE_NOTE;
}

// The waiting batch as groups, in order: each box of the viewer's own
// with the reports made before it, and last the reports made after the
// last such box.
std::vector<Group> groups_of(const std::vector<Said>& batch)
{
    std::vector<Group> out;
    std::string reports;
    int kind = ODL_MESSAGE_NOTE;
    for (const Said& s : batch) {
        if (!s.own) {
            reports += (reports.empty() ? "" : "\n") + s.text;
            kind = graver(kind, s.kind);
            continue;
        }
        out.push_back({s.text + (reports.empty() || s.text.empty() ? "" : "\n") + reports, true, s.kind});
        reports.clear();
        kind = ODL_MESSAGE_NOTE;
    }
    if (!reports.empty())
        out.push_back({reports, false, kind});
    return out;
}

// One box for what waited, of the gravest kind among its groups: a box of
// the viewer's own keeps its kind with the reports it took.
void show_batch(const std::vector<Said>& batch)
{
    int kind = ODL_MESSAGE_NOTE;
    std::string text;
    for (const Group& g : groups_of(batch)) {
        add_paragraph(&text, g.text);
        kind = graver(kind, g.kind);
    }
    g_showing_waiting = true;
    if (kind == ODL_MESSAGE_ERROR)
        xvt_dm_post_error("%s", text.c_str());
    else if (kind == ODL_MESSAGE_WARNING)
        xvt_dm_post_warning("%s", text.c_str());
    else
        xvt_dm_post_note("%s", text.c_str());
    g_showing_waiting = false;
}

// The toolkit's message hook.  A warning or note of the viewer's own waits
// with the libraries' reports.  An error box is the action's refusal: its
// words first, then the reports made since the last box (its reasons),
// then what the action said before it and went past, each in a paragraph
// of its own.
const char* hold_or_join(XVT_MSG_KIND kind, const char* text)
{
    static std::string shown;
    if (g_showing_waiting) {
        g_showing_waiting = false;
        ++g_shown_again;
        return nullptr;
    }
    if (kind != XVT_MSG_ERROR) {
        waiting.push_back({kind == XVT_MSG_WARNING ? ODL_MESSAGE_WARNING : ODL_MESSAGE_NOTE, text ? text : "", true,
                           next_serial++});
        return XVT_MESSAGE_HELD;
    }
    if (waiting.empty())
        return nullptr;
    std::vector<Said> batch;
    batch.swap(waiting);
    std::vector<Group> groups = groups_of(batch);
    shown = text ? text : "";
    if (!groups.empty() && !groups.back().own) {
        shown += (shown.empty() ? "" : "\n") + groups.back().text;
        groups.pop_back();
    }
    for (const Group& g : groups)
        add_paragraph(&shown, g.text);
    return shown.c_str();
}

}  // namespace

void ql_install_report_hooks(void)
{
    // What an earlier run left waiting (a test's) is no part of this one.
    waiting.clear();
    OdlSetMessageHook(library_message);
    xvt_app_set_settled_hook(ql_show_library_reports);
    xvt_dm_set_answer_hook(ql_show_library_reports);
    xvt_dm_set_message_hook(hold_or_join);
}

void ql_show_library_reports(void)
{
    // The batch is taken before its box is up: what is said while it is (by
    // a timer, or by a caller inside the box's loop) gets the next box, so
    // nothing is shown twice and nothing is left behind.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    while (!waiting.empty()) {
        std::vector<Said> batch;
        batch.swap(waiting);
        show_batch(batch);
    }
    showing = false;
}

size_t ql_library_report_mark(void) { return next_serial; }

std::string ql_take_library_reports_since(size_t mark)
{
    std::string text;
    for (const Said& s : waiting)
        if (!s.own && s.serial >= mark)
            text += (text.empty() ? "" : "\n") + s.text;
    std::erase_if(waiting, [mark](const Said& s) { return !s.own && s.serial >= mark; });
    return text;
}

void ql_withdraw_library_reports(const char* text)
{
    if (!text || !*text)
        return;
    std::erase_if(waiting, [text](const Said& s) { return !s.own && s.text.find(text) != std::string::npos; });
}

void ql_user_stopped(void) { ++g_user_stops; }

namespace {

// Boxes posted, less those that showed what waited.
long boxes_said() { return xvt_dm_messages_posted() - g_shown_again; }

}  // namespace

QlStepMark::QlStepMark() : boxes_(boxes_said()), stops_(g_user_stops), reports_(ql_library_report_mark()) {}

bool QlStepMark::settled() const { return boxes_said() != boxes_ || g_user_stops != stops_; }

bool QlStepMark::stopped()
{
    if (g_user_stops == stops_)
        return false;
    ql_take_library_reports_since(reports_);
    return true;
}

void QlStepMark::refuse(const char* fmt, ...) const
{
    if (settled() || timed_browse == 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    const std::string words = odl::vformat(fmt, ap);
    va_end(ap);
    xvt_dm_post_error("%s", words.c_str());
}

namespace {

void swallow_message(int, const char*, const char*) {}

}  // namespace

QlQuietLibrary::QlQuietLibrary() : saved_(OdlSetMessageHook(swallow_message)) {}

QlQuietLibrary::~QlQuietLibrary() { OdlSetMessageHook(saved_); }
