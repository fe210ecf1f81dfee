// action_reports.cpp - how what one user action has to say reaches the
// user: the label and object access libraries' reports wait for the
// action's own box, or for its end, and a step that failed leaves its
// caller silent when the user has already been told, or chose to stop.
#include <cstdarg>
#include <string>
#include <vector>

#include "odl_format.h"
#include "ql_utils.h"

namespace {

// Notes, warnings and errors of the label and object access libraries
// reach the user as one toolkit box per user action: a failed read reports
// at each level it passes through, and a box for each would bury the one
// that matters.  They wait here until the action shows a box of its own,
// which gives them as its reason, or until the action's handler returns.
struct LibraryReport {
    int kind;
    std::string text;
};
std::vector<LibraryReport> pending_reports;

// Stops the user chose (ql_user_stopped).
unsigned long g_user_stops = 0;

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
    if (!pending_reports.empty() && pending_reports.back().kind == kind && pending_reports.back().text == msg)
        return;
    pending_reports.push_back({kind, std::move(msg)});
}

std::string joined(const std::vector<LibraryReport>& batch)
{
    std::string text;
    for (const LibraryReport& r : batch) {
        if (!text.empty())
            text += '\n';
        text += r.text;
    }
    return text;
}

// One box for a batch: an error box when any report is an error, else a
// warning box when any is a warning, else a note; the texts one per line,
// in order.
void show_reports(const std::vector<LibraryReport>& batch)
{
    int kind = ODL_MESSAGE_NOTE;
    for (const LibraryReport& r : batch)
        if (r.kind == ODL_MESSAGE_ERROR || (r.kind == ODL_MESSAGE_WARNING && kind == ODL_MESSAGE_NOTE))
            kind = r.kind;
    const std::string text = joined(batch);
    if (kind == ODL_MESSAGE_ERROR)
        xvt_dm_post_error("%s", text.c_str());
    else if (kind == ODL_MESSAGE_WARNING)
        xvt_dm_post_warning("%s", text.c_str());
    else
        xvt_dm_post_note("%s", text.c_str());
}

// The toolkit's message hook: a box of the application's own takes the
// reports still waiting, after its own words, so that a refusal and its
// reason are one box and no report of the action is left to follow it.
const char* with_waiting_reports(const char* text)
{
    static std::string shown;
    if (pending_reports.empty())
        return nullptr;
    std::vector<LibraryReport> batch;
    batch.swap(pending_reports);
    shown = text ? text : "";
    if (!shown.empty())
        shown += '\n';
    shown += joined(batch);
    return shown.c_str();
}

}  // namespace

void ql_install_report_hooks(void)
{
    OdlSetMessageHook(library_message);
    xvt_app_set_settled_hook(ql_show_library_reports);
    xvt_dm_set_message_hook(with_waiting_reports);
}

void ql_show_library_reports(void)
{
    // The batch is taken before its box is up: reports made while it is
    // (by a timer, or by a caller inside the box's loop) get the next box,
    // so none is shown twice and none is left behind.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    while (!pending_reports.empty()) {
        std::vector<LibraryReport> batch;
        batch.swap(pending_reports);
        show_reports(batch);
    }
    showing = false;
}

size_t ql_library_report_mark(void) { return pending_reports.size(); }

std::string ql_take_library_reports_since(size_t mark)
{
    std::string text;
    for (size_t k = mark; k < pending_reports.size(); ++k)
        text += (text.empty() ? "" : "\n") + pending_reports[k].text;
    if (mark < pending_reports.size())
        pending_reports.resize(mark);
    return text;
}

void ql_withdraw_library_reports(const char* text)
{
    if (!text || !*text)
        return;
    std::erase_if(pending_reports,
                  [text](const LibraryReport& r) { return r.text.find(text) != std::string::npos; });
}

void ql_user_stopped(void) { ++g_user_stops; }

QlStepMark::QlStepMark() : boxes_(xvt_dm_messages_posted()), stops_(g_user_stops), reports_(pending_reports.size())
{
}

bool QlStepMark::settled() const { return xvt_dm_messages_posted() != boxes_ || g_user_stops != stops_; }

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
