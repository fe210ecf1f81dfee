// shared_state.cpp - the life of a product's shared state.
//
// A bundle is read by its product window and by every window or dialog
// opened from it.  Each of them holds a counted reference, so that no order
// of closes -- at once, or put off until a modal dialog's loop is over --
// frees the bundle under a window that still reads it; and each window keeps
// the list of the windows opened from it and closes them in its own destroy
// event.  A window waiting to be destroyed reads as "not valid" to the
// toolkit, which is why nothing here asks the toolkit about a window: the
// list itself says which windows are still there (a window leaves it in its
// own destroy event).
#include <algorithm>
#include <map>
#include <vector>

#include "ql_utils.h"

namespace {

// A window known here: the bundles it holds, the window it closes with and
// the windows that close with it.
struct Tie {
    std::vector<Genstate*> held;
    WINDOW owner = NULL_WIN;
    std::vector<WINDOW> dependants;
};

// A held bundle: its references and what its product frees with it.
struct Life {
    int refs = 0;
    std::vector<void (*)(Genstate*)> finishers;
};

std::map<WINDOW, Tie>& ties()
{
    static std::map<WINDOW, Tie> t;
    return t;
}

std::map<Genstate*, Life>& lives()
{
    static std::map<Genstate*, Life> l;
    return l;
}

void show_count(Genstate* g, int refs)
{
    if (g->lstate)
        g->lstate->l_s_counter = refs;
}

void forget_dependant(WINDOW owner, WINDOW w)
{
    auto it = ties().find(owner);
    if (it == ties().end())
        return;
    auto& v = it->second.dependants;
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
}

}  // namespace

void ql_bundle_hold(Genstate* g, WINDOW w)
{
    if (w != NULL_WIN) {
        Tie& t = ties()[w];
        if (!g || std::find(t.held.begin(), t.held.end(), g) != t.held.end())
            return;
        t.held.push_back(g);
    }
    if (!g)
        return;
    Life& life = lives()[g];
    show_count(g, ++life.refs);
}

void ql_bundle_drop(Genstate* g)
{
    auto it = g ? lives().find(g) : lives().end();
    if (it == lives().end())
        return;
    if (--it->second.refs > 0) {
        show_count(g, it->second.refs);
        return;
    }
    const std::vector<void (*)(Genstate*)> finishers = std::move(it->second.finishers);
    lives().erase(it);
    show_count(g, 0);
    // Last added, first run: a product's own parts go before what they
    // were built on.
    for (auto f = finishers.rbegin(); f != finishers.rend(); ++f)
        (*f)(g);
    ql_bundle_free(g);
}

void ql_bundle_on_last_release(Genstate* g, void (*finish)(Genstate*))
{
    auto it = g && finish ? lives().find(g) : lives().end();
    if (it == lives().end())
        return;
    auto& f = it->second.finishers;
    if (std::find(f.begin(), f.end(), finish) == f.end())
        f.push_back(finish);
}

int ql_bundle_holders(const Genstate* g)
{
    auto it = lives().find(const_cast<Genstate*>(g));
    return it == lives().end() ? 0 : it->second.refs;
}

void ql_window_closes_with(WINDOW w, WINDOW owner)
{
    if (w == NULL_WIN || owner == NULL_WIN || w == owner)
        return;
    auto it = ties().find(w);
    auto ot = ties().find(owner);
    // Either went already, or holds nothing and joined nothing: a window
    // that never joins would keep its list for ever.
    if (it == ties().end() || ot == ties().end() || it->second.owner == owner)
        return;
    if (it->second.owner != NULL_WIN)
        forget_dependant(it->second.owner, w);
    it->second.owner = owner;
    ot->second.dependants.push_back(w);
}

void ql_window_join(WINDOW w)
{
    if (w != NULL_WIN)
        ties()[w];
}

void ql_window_close_dependants(WINDOW w)
{
    auto it = ties().find(w);
    if (it == ties().end())
        return;
    // Each dependant leaves the list in its own destroy, which may be put
    // off; it is taken off here first, so it is asked once.
    const std::vector<WINDOW> dependants = std::move(it->second.dependants);
    it->second.dependants.clear();
    for (WINDOW d : dependants) {
        auto dt = ties().find(d);
        if (dt == ties().end())
            continue;
        dt->second.owner = NULL_WIN;
        xvt_vobj_destroy(d);
    }
}

void ql_bundle_close_holders(const Genstate* g)
{
    std::vector<WINDOW> holders;
    for (const auto& [w, t] : ties())
        if (std::find(t.held.begin(), t.held.end(), g) != t.held.end())
            holders.push_back(w);
    for (WINDOW w : holders)
        if (ties().count(w))
            xvt_vobj_destroy(w);
}

void ql_window_let_go(WINDOW w)
{
    ql_window_close_dependants(w);
    auto it = ties().find(w);
    if (it == ties().end())
        return;
    const Tie t = std::move(it->second);
    ties().erase(it);
    if (t.owner != NULL_WIN)
        forget_dependant(t.owner, w);
    for (Genstate* g : t.held)
        ql_bundle_drop(g);
}

void ql_window_drop(WINDOW w, Genstate* g)
{
    auto it = ties().find(w);
    if (it == ties().end())
        return;
    auto& held = it->second.held;
    auto h = std::find(held.begin(), held.end(), g);
    if (h == held.end())
        return;
    held.erase(h);
    ql_bundle_drop(g);
}

bool ql_window_holds(WINDOW w, const Genstate* g)
{
    auto it = ties().find(w);
    return it != ties().end() &&
           std::find(it->second.held.begin(), it->second.held.end(), g) != it->second.held.end();
}

size_t ql_shared_state_entries(void) { return ties().size() + lives().size(); }
