// xvt_help.cpp - on-line help: an HTML file shown in a text browser.
//
// The help file is found by name, first in the directory the caller gives
// (the toolkit's default directory), then along $HELP, $XVTPATH and $PATH; the
// name with ".html" is tried before the name as given (a bare "quorvel" is
// usually the program).  A file that does not begin as HTML is not a help
// file.
#include "xvt_internal.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

struct s_xvt_help {
  std::string path;
  QString html;
  QPointer<QDialog> viewer;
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

void show_viewer(XVT_HELP_INFO hi) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (!hi->viewer) {
    auto* d = new QDialog(nullptr, Qt::Window);
    d->setWindowTitle(QStringLiteral("Quorvel Help"));
    auto* b = new QTextBrowser(d);
    b->setOpenExternalLinks(false);
    b->setHtml(hi->html);
    auto* lay = new QVBoxLayout(d);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(b);
    d->resize(640, 520);
    hi->viewer = d;
  }
  hi->viewer->show();
  hi->viewer->raise();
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
  if (hi->viewer) {
    hi->viewer->hide();
    hi->viewer->deleteLater();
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
