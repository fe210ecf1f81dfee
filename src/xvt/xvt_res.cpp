// xvt_res.cpp - the resources the application registers (window
// definitions with their controls, menu bars) and the menus built from them:
// a window's own menu bar, its items' commands and check marks.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstdlib>
#include <cstring>

namespace xvti {

// ---- resources ---------------------------------------------------------------

namespace {
// A control entry whose title is copied into owned storage, so the caller's strings need not
// outlive registration.
struct ResCtl {
  XVT_RES_CTL c;
  std::string title;
};
// A registered window: its definition, its owned title and its controls in registration order.
struct ResWin {
  XVT_RES_WIN w;
  std::string title;
  std::vector<ResCtl> ctls;
};
// One menu item. submenu is a separate flag, so an item whose list of items is empty is still
// built as a submenu.
struct MenuNode {
  MENU_TAG tag = 0;
  std::string text;
  long flags = 0;
  bool submenu = false;
  std::vector<MenuNode> sub;
};
// Registered resources by id. Registering an id again replaces its entry, and xvt_res_clear
// empties both maps.
std::map<long, ResWin> g_res_win;
std::map<long, std::vector<MenuNode>> g_res_menu;

// Deep copy of n items into out. It fails on a negative n, on null items with n above zero, or on
// nesting deeper than nine levels (depth 0 to 8). out may then hold some of the items, which
// callers discard.
bool copy_menu(const XVT_RES_MENU* items, int n, std::vector<MenuNode>& out, int depth) {
  if (n < 0 || (n > 0 && !items) || depth > 8) return false;
  for (int i = 0; i < n; ++i) {
    MenuNode m;
    m.tag = items[i].tag;
    m.text = items[i].text ? items[i].text : "";
    m.flags = items[i].flags;
    if (items[i].sub) {
      m.submenu = true;
      if (!copy_menu(items[i].sub, items[i].nsub, m.sub, depth + 1)) return false;
    }
    out.push_back(std::move(m));
  }
  return true;
}

// A malloc'd copy, freed with std::free in xvt_res_free_win_def; a null input copies as the empty
// string.
char* dup_cstr(const char* s) {
  size_t n = s ? std::strlen(s) : 0;
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (!p) return nullptr;
  if (n) std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}
}  // namespace

// The height of the menu bar a window made with menu bar resource `id` gets,
// known before the window is: a bar of the resource's top-level titles,
// measured as layout_children measures a window's own.
int menubar_height_of(long id) {
  // An unknown id gives 0, as for a window with no bar.
  auto it = g_res_menu.find(id);
  if (it == g_res_menu.end()) return 0;
  // A throwaway bar kept out of any native menu bar, so its size hint matches a bar inside the
  // window.
  QMenuBar bar;
  bar.setNativeMenuBar(false);
  for (const MenuNode& m : it->second) {
    if (m.submenu) bar.addMenu(text_of(m.text.c_str()));
    else bar.addAction(text_of(m.text.c_str()));
  }
  return bar.sizeHint().height();
}

// ---- menus ---------------------------------------------------------------------

static void on_menu(WINDOW h, MENU_TAG tag) {
  // The window is looked up again, so a command from a window already gone does nothing.
  Obj* o = find(h);
  if (!o) return;
  auto it = o->menu.find(tag);
  if (it != o->menu.end() && it->second->isCheckable()) {
    // Qt toggled the mark; only the application sets it.
    it->second->setChecked(o->menu_checked[tag]);
  }
  // The font item opens the font chooser instead of sending E_COMMAND.
  if (tag == M_FONT) {
    choose_font_and_send(h);
    return;
  }
  EVENT ev{};
  ev.type = E_COMMAND;
  ev.v.cmd.tag = tag;
  dispatch(h, &ev);
}

static void build_menu(Obj* o, QWidget* into, const std::vector<MenuNode>& nodes) {
  WINDOW h = o->h;
  for (const MenuNode& m : nodes) {
    QString text = text_of(m.text.c_str());
    // An item with no submenu, tag 0 and empty or "-" text is a separator; on the bar itself it is
    // dropped.
    if (!m.submenu && m.tag == 0 && (m.text.empty() || m.text == "-")) {
      if (auto* menu = qobject_cast<QMenu*>(into)) menu->addSeparator();
      continue;
    }
    QAction* a = nullptr;
    if (m.submenu) {
      auto* sub = new QMenu(text, into);
      build_menu(o, sub, m.sub);
      if (auto* bar = qobject_cast<QMenuBar*>(into)) bar->addMenu(sub);
      else if (auto* menu = qobject_cast<QMenu*>(into)) menu->addMenu(sub);
      a = sub->menuAction();
    } else {
      a = new QAction(text, into);
      into->addAction(a);
      MENU_TAG tag = m.tag;
      // Captures the handle, not o; on_menu looks the window up when the action is triggered.
      QObject::connect(a, &QAction::triggered, a, [h, tag] { on_menu(h, tag); });
      // Either flag makes the item checkable. The initial mark is recorded so on_menu can put it
      // back after a trigger.
      if (m.flags & (MF_CHECKABLE | MF_CHECKED)) {
        a->setCheckable(true);
        a->setChecked((m.flags & MF_CHECKED) != 0);
        o->menu_checked[m.tag] = (m.flags & MF_CHECKED) != 0;
      }
    }
    a->setEnabled((m.flags & MF_DISABLED) == 0);
    // Tag 0 items are not recorded, so they cannot be enabled or checked by tag; when a tag
    // repeats, the last item wins.
    if (m.tag != 0) o->menu[m.tag] = a;
  }
}

void make_menubar(Obj* o, QWidget* frame, long id) {
  auto it = g_res_menu.find(id);
  // A missing resource leaves the window without a bar and its menu_bar_id unchanged.
  if (it == g_res_menu.end()) return;
  o->menubar = new QMenuBar(frame);
  o->menu_bar_id = id;
  o->menubar->setNativeMenuBar(false);
  build_menu(o, o->menubar, it->second);
}

}  // namespace xvti

using namespace xvti;

extern "C" BOOLEAN xvt_res_register_window(const XVT_RES_WIN* win) {
  // The whole window is refused, with nothing stored, if nctls is negative, if ctls is null while
  // there are controls to read, or if two controls share an id.
  if (!win || win->nctls < 0 || (win->nctls > 0 && !win->ctls)) return FALSE;
  ResWin r;
  r.w = *win;
  r.title = win->title ? win->title : "";
  for (int i = 0; i < win->nctls; ++i) {
    for (int j = 0; j < i; ++j)
      if (win->ctls[j].id == win->ctls[i].id) return FALSE;
    ResCtl c{win->ctls[i], win->ctls[i].title ? win->ctls[i].title : ""};
    r.ctls.push_back(std::move(c));
  }
  g_res_win[win->id] = std::move(r);
  return TRUE;
}

extern "C" BOOLEAN xvt_res_register_menubar(long id, const XVT_RES_MENU* items, int n) {
  std::vector<MenuNode> nodes;
  // nodes is local, so a failed copy leaves any earlier registration under id untouched.
  if (!copy_menu(items, n, nodes, 0)) return FALSE;
  g_res_menu[id] = std::move(nodes);
  return TRUE;
}

extern "C" void xvt_res_clear(void) {
  g_res_win.clear();
  g_res_menu.clear();
}

extern "C" void xvt_win_def_place_outer(WIN_DEF* def, short left, short top) {
  if (!def) return;
  // create_top puts the frame's top a menu bar's height above rct.top.
  const int w = def->rct.right - def->rct.left, h = def->rct.bottom - def->rct.top;
  // With rct 0,0,200,150, a 22-pixel bar and a placement at 10,100, the result is 10,122,210,272;
  // each edge is clamped to the short range.
  const int y = int(top) + (def->menu_bar_id ? menubar_height_of(def->menu_bar_id) : 0);
  def->rct.left = left;
  def->rct.top = short(std::clamp(y, -32768, 32767));
  def->rct.right = short(std::clamp(int(left) + w, -32768, 32767));
  def->rct.bottom = short(std::clamp(y + h, -32768, 32767));
}

extern "C" WIN_DEF* xvt_res_get_win_def(long rid) {
  auto it = g_res_win.find(rid);
  if (it == g_res_win.end()) return nullptr;
  const ResWin& r = it->second;
  // calloc zeroes every field not set below. The definition and its strings are malloc'd so that
  // xvt_res_free_win_def can free them.
  auto* d = static_cast<WIN_DEF*>(std::calloc(1, sizeof(WIN_DEF)));
  if (!d) return nullptr;
  d->rid = rid;
  d->wtype = r.w.type;
  d->rct = r.w.rct;
  d->units = 0;
  d->flags = r.w.flags;
  d->title = dup_cstr(r.title.c_str());
  d->menu_bar_id = r.w.menu_bar_id;
  d->nctls = int(r.ctls.size());
  if (d->nctls > 0) {
    d->ctls = static_cast<XVT_RES_CTL*>(std::calloc(size_t(d->nctls), sizeof(XVT_RES_CTL)));
    if (!d->ctls) {
      // Frees what was built so far; ctls is null here, so only the title and the definition
      // itself are freed.
      xvt_res_free_win_def(d);
      return nullptr;
    }
    for (int i = 0; i < d->nctls; ++i) {
      // Each control's struct is copied, then its title pointer is replaced with a fresh copy
      // owned by the definition.
      d->ctls[i] = r.ctls[size_t(i)].c;
      d->ctls[i].title = dup_cstr(r.ctls[size_t(i)].title.c_str());
    }
  }
  return d;
}

extern "C" void xvt_res_free_win_def(WIN_DEF* def) {
  if (!def) return;
  // Drops what the placement code holds for this definition before its memory is freed.
  forget_def(def);
  for (int i = 0; def->ctls && i < def->nctls; ++i) std::free(const_cast<char*>(def->ctls[i].title));
  std::free(def->ctls);
  std::free(def->title);
  std::free(def);
}

// ---- menus API -----------------------------------------------------------------

extern "C" void xvt_menu_set_item_enabled(WINDOW win, MENU_TAG tag, BOOLEAN on) {
  Obj* o = find(win);
  if (!o) return;
  auto it = o->menu.find(tag);
  // A tag with no item is ignored.
  if (it != o->menu.end()) it->second->setEnabled(on != FALSE);
}

extern "C" void xvt_menu_set_item_checked(WINDOW win, MENU_TAG tag, BOOLEAN on) {
  Obj* o = find(win);
  if (!o) return;
  auto it = o->menu.find(tag);
  if (it == o->menu.end()) return;
  // Any item can be made checkable here; the mark is recorded so on_menu keeps it after a trigger.
  it->second->setCheckable(true);
  it->second->setChecked(on != FALSE);
  o->menu_checked[tag] = on != FALSE;
}

extern "C" void xvt_menu_set_font_sel(WINDOW win, XVT_FNTID font) {
  Obj* o = find(win);
  // A null font leaves the selection as it was.
  if (!o || !font) return;
  o->font_sel = *font;
  o->has_font_sel = true;
}
