// xvt_help.cpp - on-line help: an HTML file shown in a text browser.
//
// The help file is found by name, first in the directory the caller gives
// (the toolkit's default directory), then along $HELP, $XVTPATH and $PATH; the
// name with ".html" is tried before the name as given (a bare "quorvel" is
// usually the program).  A file that does not begin as HTML is not a help
// file.
//
// The viewer is a window of the layer's own, placed as every other window
// is: clear of the others, so that whichever is raised every window's
// title and menu bars stay in sight.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QApplication>
#include <QFile>
#include <QTextBrowser>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

struct s_xvt_help {
  std::string path;
  QString html;
  WINDOW viewer = NULL_WIN;
  QPointer<QTextBrowser> text;
};

namespace {

bool regular_readable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), R_OK) == 0;
}

// The file's text when it is an HTML help file, else an empty string.
QString load_html(const std::string& p) {
  if (!regular_readable(p)) return QString();
  QFile f(QFile::decodeName(p.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  QByteArray bytes = f.read(16 * 1024 * 1024);
  // An HTML text starts with its markup; a binary that merely holds the
  // characters "<html" somewhere (the program itself is named "quorvel") is
  // no help file.
  if (bytes.contains('\0')) return QString();
  QString text = QString::fromUtf8(bytes);
  QString head = text.left(512).trimmed();
  if (head.startsWith(QChar(0xFEFF))) head = head.mid(1).trimmed();
  bool html = head.startsWith(QLatin1String("<!doctype html"), Qt::CaseInsensitive) ||
              head.startsWith(QLatin1String("<html"), Qt::CaseInsensitive);
  return html ? text : QString();
}

void split_path_var(const char* var, std::vector<std::string>& out) {
  const char* v = std::getenv(var);
  if (!v) return;
  std::string s(v);
  size_t start = 0;
  while (start <= s.size()) {
    size_t colon = s.find(':', start);
    std::string d = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!d.empty()) out.push_back(d);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
}

long viewer_eh(WINDOW w, EVENT* ev) {
  auto* hi = reinterpret_cast<XVT_HELP_INFO>(xvt_vobj_get_data(w));
  switch (ev->type) {
    case E_SIZE:
      if (hi && hi->text) {
        RCT r;
        xvt_vobj_get_client_rect(w, &r);
        hi->text->setGeometry(xvti::qrect(r));
      }
      break;
    case E_CLOSE: xvt_vobj_destroy(w); break;
    case E_DESTROY:
      if (hi && hi->viewer == w) hi->viewer = NULL_WIN;
      break;
    default: break;
  }
  return 0;
}

// The viewer asks for a place near the task window's top left corner; the
// placement moves it clear of the windows already shown.
void show_viewer(XVT_HELP_INFO hi) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (hi->viewer == NULL_WIN || !xvt_vobj_is_valid(hi->viewer)) {
    char title[] = "Quorvel Help";
    WIN_DEF def{};
    def.wtype = W_DOC;
    def.rct = RCT{20, 20, 540, 660};
    def.flags = WSF_SIZE | WSF_CLOSE;
    def.title = title;
    hi->viewer = xvt_win_create_def(&def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, viewer_eh,
                                    reinterpret_cast<long>(hi));
    QWidget* client = xvti::client_widget(hi->viewer);
    if (!client) return;
    auto* b = new QTextBrowser(client);
    b->setOpenExternalLinks(false);
    b->setHtml(hi->html);
    RCT r;
    xvt_vobj_get_client_rect(hi->viewer, &r);
    b->setGeometry(xvti::qrect(r));
    b->show();
    hi->text = b;
  }
  xvt_scr_set_focus_vobj(hi->viewer);
  xvti::note_help_view();
}

}  // namespace

extern "C" XVT_HELP_INFO xvt_help_open_helpfile(FILE_SPEC* fs, unsigned long) {
  if (!fs) return nullptr;
  std::string name(fs->name, strnlen(fs->name, sizeof fs->name));
  if (name.empty()) return nullptr;
  std::vector<std::string> dirs;
  if (name[0] == '/') {
    dirs.push_back("");
  } else {
    std::string d(fs->dir.path, strnlen(fs->dir.path, sizeof fs->dir.path));
    if (d.empty()) {
      DIRECTORY def;
      xvt_fsys_get_default_dir(&def);
      d = def.path;
    }
    dirs.push_back(d);
    split_path_var("HELP", dirs);
    split_path_var("XVTPATH", dirs);
    split_path_var("PATH", dirs);
  }
  for (const std::string& d : dirs) {
    for (const std::string& n : {name + ".html", name}) {
      std::string p = d.empty() ? n : (d.back() == '/' ? d : d + "/") + n;
      QString html = load_html(p);
      if (html.isEmpty()) continue;
      auto* hi = new (std::nothrow) s_xvt_help;
      if (!hi) return nullptr;
      hi->path = p;
      hi->html = html;
      return hi;
    }
  }
  return nullptr;
}

extern "C" void xvt_help_close_helpfile(XVT_HELP_INFO hi) {
  if (!hi) return;
  if (hi->viewer != NULL_WIN && xvt_vobj_is_valid(hi->viewer)) {
    // The viewer's own destroy event must not reach the freed record.
    xvt_vobj_set_data(hi->viewer, 0);
    xvt_vobj_destroy(hi->viewer);
  }
  delete hi;
}

extern "C" BOOLEAN xvt_help_process_event(XVT_HELP_INFO hi, WINDOW, EVENT* ev) {
  if (!hi || !ev) return FALSE;
  bool help = ev->type == E_HELP ||
              (ev->type == E_COMMAND && ev->v.cmd.tag >= M_HELP_FIRST && ev->v.cmd.tag <= M_HELP_LAST);
  if (!help) return FALSE;
  show_viewer(hi);
  return TRUE;
}

extern "C" void xvt_help_set_win_assoc(XVT_HELP_INFO, WINDOW, long, long) {}

extern "C" void xvt_help_set_menu_assoc(XVT_HELP_INFO, WINDOW, MENU_TAG, long, long) {}

extern "C" void xvt_help_display_topic(XVT_HELP_INFO hi, long) {
  if (hi) show_viewer(hi);
}
