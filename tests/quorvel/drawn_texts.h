// The texts a window drew in its last update, as a reader meets them: where
// each stands, and whether each can be read whole: inside the client area,
// clear of every other text, of every control and of every frame or line
// drawn.
#ifndef QUORVEL_TESTS_DRAWN_TEXTS_H
#define QUORVEL_TESTS_DRAWN_TEXTS_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "xvt.h"
#include "xvt_test_hooks.h"

namespace drawn {

// A half-open box: columns left .. right - 1, rows top .. bottom - 1.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool meets(const Box& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool inside(const Box& o) const
    {
        return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom;
    }
};

inline Box box_of(const RCT& r) { return Box{r.left, r.top, r.right, r.bottom}; }

inline std::string describe(const xvtq::TextDrawn& t)
{
    return "\"" + t.text + "\" at (" + std::to_string(t.x) + ", " + std::to_string(t.y) + ") covering " +
           std::to_string(t.box.left) + ".." + std::to_string(t.box.right) + " x " + std::to_string(t.box.top) +
           ".." + std::to_string(t.box.bottom);
}

// The text drawn whose words are `text`, with its base point inside
// `where` (the whole window when none); null when there is none.
inline const xvtq::TextDrawn* find(const std::vector<xvtq::TextDrawn>& all, const std::string& text,
                                   const Box* where = nullptr)
{
    for (const auto& t : all)
        if (t.text == text && (!where || (t.x >= where->left && t.x < where->right && t.y >= where->top &&
                                          t.y < where->bottom)))
            return &t;
    return nullptr;
}

inline bool shows(WINDOW w, const std::string& text, const Box* where = nullptr)
{
    return find(xvtq::texts_drawn(w), text, where) != nullptr;
}

// Every way the texts of w's last update cannot be read whole: a text
// reaching out of the client area, over another text, under a shown
// control, or over a frame or line drawn.  Empty when there is none.
inline std::vector<std::string> faults(WINDOW w)
{
    std::vector<std::string> out;
    const std::vector<xvtq::TextDrawn> texts = xvtq::texts_drawn(w);
    RCT client{};
    xvt_vobj_get_client_rect(w, &client);
    const Box area = box_of(client);
    std::vector<std::pair<std::string, Box>> others;
    for (WINDOW c : xvtq::controls(w)) {
        xvtq::WinInfo info;
        if (xvtq::info(c, &info) && info.visible)
            others.push_back({"a control", box_of(info.outer)});
    }
    for (const std::string& op : xvtq::draw_log(w)) {
        int a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(op.c_str(), "rect %d %d %d %d", &a, &b, &c, &d) == 4)
            others.push_back({op, Box{a, b, c, d}});
        else if (std::sscanf(op.c_str(), "line %d %d %d %d", &a, &b, &c, &d) == 4)
            others.push_back({op, Box{std::min(a, c), std::min(b, d), std::max(a, c) + 1, std::max(b, d) + 1}});
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        const Box t = box_of(texts[i].box);
        if (!t.inside(area))
            out.push_back(describe(texts[i]) + " reaches out of the window");
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (t.meets(box_of(texts[j].box)))
                out.push_back(describe(texts[i]) + " meets " + describe(texts[j]));
        for (const auto& [what, b] : others)
            if (t.meets(b))
                out.push_back(describe(texts[i]) + " meets " + what);
    }
    return out;
}

}  // namespace drawn

#endif  // QUORVEL_TESTS_DRAWN_TEXTS_H
