// xvt_misc.cpp - file system helpers, memory, string parsing, rectangles,
// string lists, keyboard navigation objects and toolkit error messages.
#include "xvt_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>

// ---- string lists ---------------------------------------------------------------

struct s_xvt_slist_elt {
  // Owned copy of the caller's text. xvt_slist_get hands out a pointer into it, which stays valid
  // while the element lives.
  std::string text;
  // The caller's value, stored as given and returned through xvt_slist_get.
  long data = 0;
  s_xvt_slist_elt* next = nullptr;
};
// Singly linked, so walking a list of any length is linear; the list owns
// its elements.
struct s_xvt_slist {
  // head and tail are both null for an empty list; tail lets an append skip the walk.
  s_xvt_slist_elt* head = nullptr;
  s_xvt_slist_elt* tail = nullptr;
  // Raised by one on each successful xvt_slist_add_at_elt, so xvt_slist_count does not walk the
  // list.
  int count = 0;
  // Frees every element front to back, reading next before each delete.
  ~s_xvt_slist() {
    while (head) {
      s_xvt_slist_elt* n = head->next;
      delete head;
      head = n;
    }
  }
};
struct s_xvt_nav {
  // The window this navigation object was made for; xvt_nav_destroy looks it up again to detach
  // itself.
  WINDOW win = NULL_WIN;
};
// One message as given to an error handler; the three getters below read its fields.
struct s_xvt_errmsg {
  int severity = 0;
  XVT_ERRID id = 0;
  std::string text;
};

using namespace xvti;

extern "C" SLIST xvt_slist_create(void) {
  // A true fault(FaultKind::SlistCreate) makes creation return null without allocating; otherwise
  // null comes back only when allocation fails.
  if (fault(FaultKind::SlistCreate)) return nullptr;
  return new (std::nothrow) s_xvt_slist;
}

// Deleting runs the list's destructor, which frees every element; a null list does nothing, as
// with any delete.
extern "C" void xvt_slist_destroy(SLIST list) { delete list; }

// Inserts before `at`. A null `at`, an empty list or an `at` not found in this list appends at the
// tail. A null text is stored as empty, and FALSE leaves the list unchanged.
extern "C" BOOLEAN xvt_slist_add_at_elt(SLIST list, SLIST_ELT at, const char* text, long data) {
  if (!list) return FALSE;
  auto* e = new (std::nothrow) s_xvt_slist_elt;
  if (!e) return FALSE;
  // Copying the text may throw; the element is freed so a failed add leaves nothing behind.
  try {
    e->text = text ? text : "";
  } catch (const std::bad_alloc&) {
    delete e;
    return FALSE;
  }
  e->data = data;
  // Appending to an empty list sets head as well as tail; otherwise the old tail is linked to the
  // new element.
  if (!at || !list->head) {
    if (list->tail) list->tail->next = e;
    else list->head = e;
    list->tail = e;
  } else if (at == list->head) {
    e->next = list->head;
    list->head = e;
  } else {
    // Walks to the element just before `at` so the new one can be linked between them; a list of n
    // elements costs up to n steps.
    s_xvt_slist_elt* p = list->head;
    while (p->next && p->next != at) p = p->next;
    if (!p->next) {  // `at` is not in this list: append
      list->tail->next = e;
      list->tail = e;
    } else {
      e->next = at;
      p->next = e;
    }
  }
  ++list->count;
  return TRUE;
}

extern "C" int xvt_slist_count(SLIST list) { return list ? list->count : 0; }

extern "C" SLIST_ELT xvt_slist_get_first(SLIST list) { return list ? list->head : nullptr; }

// Only nulls are checked; the next element is read from elt itself, not from list.
extern "C" SLIST_ELT xvt_slist_get_next(SLIST list, SLIST_ELT elt) { return list && elt ? elt->next : nullptr; }

// data may be null when only the text is wanted.
extern "C" char* xvt_slist_get(SLIST list, SLIST_ELT elt, long* data) {
  if (!list || !elt) return nullptr;
  if (data) *data = elt->data;
  return elt->text.data();
}

// ---- memory -------------------------------------------------------------------------

extern "C" void* xvt_mem_zalloc(size_t n) {
  // A true fault(FaultKind::MemZalloc) is reported and handled exactly like a real allocation
  // failure.
  if (fault(FaultKind::MemZalloc)) {
    report_no_memory("xvt_mem_zalloc");
    return nullptr;
  }
  // A zero size is raised to one byte, so a success always gives a distinct, non-null, zeroed
  // block.
  void* p = std::calloc(1, n ? n : 1);
  if (!p) report_no_memory("xvt_mem_zalloc");
  return p;
}

extern "C" void* xvt_mem_realloc(void* p, size_t n) {
  // Zero is raised to one byte, so realloc's size-zero case is never reached. On failure the old
  // block p stays allocated and null is returned.
  void* q = std::realloc(p, n ? n : 1);
  if (!q) report_no_memory("xvt_mem_realloc");
  return q;
}

extern "C" void xvt_mem_free(void* p) { std::free(p); }

// ---- strings ---------------------------------------------------------------------------

extern "C" long xvt_str_parse_long(const char* s, char** end, int base) {
  // A null string parses as 0 with *end null, so callers can tell it from a real parse, whose end
  // points into s.
  if (!s) {
    if (end) *end = nullptr;
    return 0;
  }
  char* e = nullptr;
  // errno is cleared first so a caller can tell an out-of-range input (strtol then sets ERANGE and
  // returns LONG_MAX or LONG_MIN) from a genuine value.
  errno = 0;
  long v = std::strtol(s, &e, base);
  if (end) *end = e;
  return v;
}

extern "C" double xvt_str_parse_double(const char* s, char** end) {
  if (!s) {
    if (end) *end = nullptr;
    return 0.0;
  }
  char* e = nullptr;
  // Input with no number at its start gives 0 with *end equal to s, as strtod defines.
  double v = std::strtod(s, &e);
  if (end) *end = e;
  return v;
}

// ---- rectangles -------------------------------------------------------------------------

extern "C" void xvt_rect_set(RCT* r, short left, short top, short right, short bottom) {
  if (!r) return;
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

extern "C" void xvt_rect_set_width(RCT* r, short w) {
  // The sum is computed in int and clamped before narrowing: left 32000 and width 1000 give 33000,
  // which is stored as 32767.
  if (r) r->right = short(std::clamp(r->left + w, SHRT_MIN, SHRT_MAX));
}

extern "C" void xvt_rect_set_height(RCT* r, short h) {
  if (r) r->bottom = short(std::clamp(r->top + h, SHRT_MIN, SHRT_MAX));
}

// Right minus left, with no check that right is the larger; a null rectangle has width 0.
extern "C" short xvt_rect_get_width(const RCT* r) { return r ? short(r->right - r->left) : 0; }

extern "C" short xvt_rect_get_height(const RCT* r) { return r ? short(r->bottom - r->top) : 0; }

extern "C" BOOLEAN xvt_rect_set_pos(RCT* r, PNT top_left) {
  if (!r) return FALSE;
  // Width and height are kept. The move fails, leaving r unchanged, when the new right or bottom
  // would leave the short range: width 100 moved to h 32700 gives right 32800, so FALSE.
  int w = r->right - r->left, h = r->bottom - r->top;
  int right = top_left.h + w, bottom = top_left.v + h;
  if (right > SHRT_MAX || bottom > SHRT_MAX || right < SHRT_MIN || bottom < SHRT_MIN) return FALSE;
  r->left = top_left.h;
  r->top = top_left.v;
  r->right = short(right);
  r->bottom = short(bottom);
  return TRUE;
}

// ---- file system --------------------------------------------------------------------------

namespace {
// Directory recorded at start-up or set by set_default_dir. g_default_set tells whether it holds a
// value, even when that value is empty.
std::string g_default_dir;
bool g_default_set = false;
// One slot for xvt_fsys_save_dir. g_saved stays false until a save reads a non-empty current
// directory.
std::string g_saved_dir;
bool g_saved = false;

// Reads the current directory with getcwd, doubling the buffer on ERANGE from 4096 up to 131072
// bytes over six tries. Any other error, or a longer path, gives an empty string, which callers
// treat as failure.
std::string cwd() {
  std::vector<char> buf(4096);
  for (int i = 0; i < 6; ++i) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string();
}

// Copies s with its terminator into out of cap bytes. A null out means the caller skipped that
// part and counts as success. s needs one spare byte, so 256 characters fit a cap of 257 but not
// one of 256.
bool put(char* out, size_t cap, const std::string& s) {
  if (!out) return true;
  if (s.size() >= cap) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

// Drops trailing slashes but never the last character, so "/" and "///" both give "/", and
// "/usr//" gives "/usr".
std::string strip_slash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

namespace xvti {
// Only the first call records the current directory; later calls, and calls after set_default_dir,
// change nothing.
void capture_default_dir() {
  if (!g_default_set) {
    g_default_dir = cwd();
    g_default_set = true;
  }
}
void set_default_dir(const std::string& d) {
  g_default_dir = strip_slash(d);
  g_default_set = true;
}
}  // namespace xvti

// Splits at the last slash: "/a/b.txt" gives dir "/a", leaf "b" and ext "txt"; "/x" gives dir "/";
// a name with no slash gives an empty dir. Volume and version are always written empty.
extern "C" BOOLEAN xvt_fsys_parse_pathname(const char* path, char* vol, char* dir, char* leaf, char* ext,
                                           char* ver) {
  if (!path) return FALSE;
  std::string p(path);
  // A path too long for DIRECTORY::path is refused before any output is written.
  if (p.size() >= sizeof(DIRECTORY::path)) return FALSE;
  std::string d, name;
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    name = p;
  } else {
    d = slash == 0 ? "/" : strip_slash(p.substr(0, slash));
    name = p.substr(slash + 1);
  }
  // The last dot splits leaf and extension, unless it is the name's last
  // character: "README" keeps no extension and "file." keeps its dot, so
  // leaf + "." + ext always gives the name back.
  std::string l = name, e;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot + 1 < name.size()) {
    l = name.substr(0, dot);
    e = name.substr(dot + 1);
  }
  // The outputs are written in turn, so when a later one does not fit, the earlier ones are
  // already filled in when FALSE comes back.
  if (!put(vol, 257, "") || !put(dir, sizeof(DIRECTORY::path), d) || !put(leaf, 257, l) || !put(ext, 257, e) ||
      !put(ver, 257, ""))
    return FALSE;
  return TRUE;
}

// Joins dir, leaf and ext; vol and ver are not used. Dir "/tmp", leaf "a" and ext "c" give
// "/tmp/a.c". An empty dir gives just "a.c", and an empty ext adds no dot.
extern "C" BOOLEAN xvt_fsys_build_pathname(char* out, const char* vol, const char* dir, const char* leaf,
                                           const char* ext, const char* ver) {
  if (!out) return FALSE;
  std::string name = leaf ? leaf : "";
  if (ext && *ext) name += std::string(".") + ext;
  std::string d = dir ? dir : "";
  std::string s;
  if (d.empty()) {
    s = name;
  } else {
    s = d;
    // The slash is added only when dir lacks one, so dir "/" and leaf "a" give "/a", not "//a".
    if (s.back() != '/') s += '/';
    s += name;
  }
  return put(out, sizeof(DIRECTORY::path), s) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvt_fsys_convert_dir_to_str(DIRECTORY* d, char* buf, int size) {
  if (!d || !buf || size < 1) return FALSE;
  // strnlen keeps the read inside the array, so a path that fills it without a terminator still
  // converts.
  std::string s = strip_slash(std::string(d->path, strnlen(d->path, sizeof d->path)));
  return put(buf, size_t(size), s) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvt_fsys_convert_str_to_dir(const char* s, DIRECTORY* d) {
  // An empty string is refused rather than stored as an empty directory.
  if (!s || !d || !*s) return FALSE;
  std::string p = strip_slash(s);
  if (p.size() >= sizeof d->path) return FALSE;
  // The whole array is zeroed first, so the path is terminated and every byte after it is zero.
  std::memset(d->path, 0, sizeof d->path);
  std::memcpy(d->path, p.data(), p.size());
  return TRUE;
}

extern "C" BOOLEAN xvt_fsys_set_dir(DIRECTORY* d) {
  if (!d) return FALSE;
  std::string p(d->path, strnlen(d->path, sizeof d->path));
  if (p.empty()) return FALSE;
  // Changes the current directory of the whole process; an empty path is refused above.
  return chdir(p.c_str()) == 0 ? TRUE : FALSE;
}

extern "C" BOOLEAN xvt_fsys_get_dir(DIRECTORY* d) {
  if (!d) return FALSE;
  std::string p = cwd();
  if (p.empty() || p.size() >= sizeof d->path) return FALSE;
  std::memset(d->path, 0, sizeof d->path);
  std::memcpy(d->path, p.data(), p.size());
  return TRUE;
}

extern "C" void xvt_fsys_get_default_dir(DIRECTORY* d) {
  if (!d) return;
  capture_default_dir();
  std::memset(d->path, 0, sizeof d->path);
  // A default too long for the array leaves d->path all zeros, an empty path.
  if (g_default_dir.size() < sizeof d->path) std::memcpy(d->path, g_default_dir.data(), g_default_dir.size());
}

extern "C" void xvt_fsys_save_dir(void) {
  // A second save replaces the first. A failed getcwd clears the saved state, so a later restore
  // does nothing.
  g_saved_dir = cwd();
  g_saved = !g_saved_dir.empty();
}

extern "C" void xvt_fsys_restore_dir(void) {
  // Nothing happens when no save succeeded; a failed chdir is ignored.
  if (g_saved && chdir(g_saved_dir.c_str()) != 0) {
    // The remembered directory went away; staying where we are is all that
    // can be done.
  }
}

// Builds the path from dir and name. An empty name tests the directory itself; an absolute name or
// an empty dir uses name alone; otherwise the two are joined with one slash. Returns 1 or 0, and
// an unknown attr or an empty path gives 0.
extern "C" long xvt_fsys_get_file_attr(FILE_SPEC* fs, long attr) {
  if (!fs) return 0;
  std::string dir(fs->dir.path, strnlen(fs->dir.path, sizeof fs->dir.path));
  std::string name(fs->name, strnlen(fs->name, sizeof fs->name));
  std::string path;
  if (name.empty()) path = dir;
  else if (name[0] == '/' || dir.empty()) path = name;
  else path = (dir.back() == '/' ? dir : dir + "/") + name;
  if (path.empty()) return 0;
  struct stat st;
  switch (attr) {
    case XVT_FILE_ATTR_EXIST: return stat(path.c_str(), &st) == 0;
    // The read, write and execute tests use access(), which checks the process's real user and
    // group ids.
    case XVT_FILE_ATTR_READ: return access(path.c_str(), R_OK) == 0;
    case XVT_FILE_ATTR_WRITE: return access(path.c_str(), W_OK) == 0;
    case XVT_FILE_ATTR_EXECUTE: return access(path.c_str(), X_OK) == 0;
    case XVT_FILE_ATTR_DIRECTORY: return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    default: return 0;
  }
}

// ---- navigation -----------------------------------------------------------------------------

extern "C" XVT_NAV xvt_nav_create(WINDOW w, void*) {
  // Only top-level windows take a navigation object; the window records the newest one made for
  // it.
  Obj* o = find(w);
  if (!o || o->kind != Kind::TopLevel) return nullptr;
  auto* n = new (std::nothrow) s_xvt_nav;
  if (!n) return nullptr;
  n->win = w;
  o->nav = n;
  return n;
}

extern "C" XVT_NAV xvt_win_get_nav(WINDOW w) {
  Obj* o = find(w);
  return o && o->kind == Kind::TopLevel ? o->nav : nullptr;
}

extern "C" void xvt_nav_destroy(XVT_NAV nav) {
  if (!nav) return;
  // The window's pointer is cleared only while it still names this object, so destroying an older
  // object leaves a newer one attached.
  if (Obj* o = find(nav->win); o && o->nav == nav) o->nav = nullptr;
  delete nav;
}

// ---- error messages --------------------------------------------------------------------------

extern "C" int xvt_errmsg_get_sev_id(XVT_ERRMSG m) { return m ? m->severity : 0; }

extern "C" XVT_ERRID xvt_errmsg_get_msg_id(XVT_ERRMSG m) { return m ? m->id : 0; }

// A null message gives an empty string rather than null.
extern "C" const char* xvt_errmsg_get_text(XVT_ERRMSG m) { return m ? m->text.c_str() : ""; }

namespace xvti {
XVT_ERRMSG_HANDLER error_handler();  // xvt_core.cpp

// Hands one toolkit message to the installed handler.  -1 when none is
// installed.  A fatal message nobody handled ends the application after a box.
int deliver_error(int severity, XVT_ERRID id, const std::string& text) {
  XVT_ERRMSG_HANDLER h = error_handler();
  if (!h) return -1;
  // The handler may keep the message pointer (the error trap stores the last
  // one), so each message lives for the rest of the run.
  static std::list<s_xvt_errmsg> kept;
  // std::list keeps each element in place on push_back, so pointers handed out earlier stay valid.
  kept.push_back(s_xvt_errmsg{severity, id, text});
  int r = h(&kept.back(), nullptr);
  // A return of 0 means the handler did not take the fatal message. The text is then shown in an
  // error box and the application is destroyed.
  if (r == 0 && severity == XVT_ESEV_FATAL) {
    xvt_dm_post_error("%s", text.c_str());
    xvt_app_destroy();
  }
  return r;
}

// Sends an error-severity no-memory message naming `what`, such as "out of memory:
// xvt_mem_zalloc"; a null `what` leaves only the prefix.
void report_no_memory(const char* what) {
  deliver_error(XVT_ESEV_ERROR, XVT_ERRID_NO_MEMORY, std::string("out of memory: ") + (what ? what : ""));
}
}  // namespace xvti
