// xvt_dm.cpp - message boxes and the standard dialogs (file open, file save,
// directory, font).
//
// All of them are modal and return when answered.  Under the test hooks each
// takes the next scripted answer of its kind and is logged with its text; one
// without an answer reports a test failure with its text and returns the
// cancelling answer, so a test never waits for input.
#include "xvt_internal.h"
#include "xvt_qt.h"
#include "xvt_test_hooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

namespace xvti {

// Test-hook side (xvt_test_hooks.cpp).
bool scripted_answer(xvtq::Modal kind, std::string* out);
bool auto_dismiss();
void log_modal(const xvtq::ModalRecord& r);
void run_during_message(const std::string& text);
void run_during_question(const std::string& text);
void run_during_file_dialog(const std::string& prompt);

static QString app_title() {
  QString n = QCoreApplication::applicationName();
  return n.isEmpty() ? QStringLiteral("Quorvel") : n;
}

static const char* kind_name(xvtq::Modal k) {
  switch (k) {
    case xvtq::Modal::Ask: return "question";
    case xvtq::Modal::Note: return "note";
    case xvtq::Modal::Warning: return "warning";
    case xvtq::Modal::Error: return "error";
    case xvtq::Modal::FileOpen: return "file open dialog";
    case xvtq::Modal::FileSave: return "file save dialog";
    case xvtq::Modal::DirSel: return "directory dialog";
    case xvtq::Modal::Font: return "font dialog";
  }
  return "modal";
}

static void message(xvtq::Modal kind, const std::string& text) {
  NestedLoop nested;
  if (test_mode()) {
    std::string ans;
    bool got = scripted_answer(kind, &ans) || auto_dismiss();
    log_modal({kind, text, {}, "", "", "ok", got, ""});
    if (!got) test_fail(std::string("unscripted ") + kind_name(kind) + ": " + text);
    run_during_message(text);
    return;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  QMessageBox::Icon icon = kind == xvtq::Modal::Note      ? QMessageBox::Information
                           : kind == xvtq::Modal::Warning ? QMessageBox::Warning
                                                          : QMessageBox::Critical;
  QMessageBox box(icon, app_title(), text_of(text.c_str()), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Splits a chosen path into the FILE_SPEC's directory and leaf; false when either
// does not fit its field.
static bool split_into(const std::string& path, FILE_SPEC* fs) {
  std::string dir, name;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = fs->dir.path;
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  if (name.empty() || dir.size() >= sizeof fs->dir.path || name.size() >= sizeof fs->name) return false;
  std::memset(fs->dir.path, 0, sizeof fs->dir.path);
  std::memcpy(fs->dir.path, dir.data(), dir.size());
  std::memset(fs->name, 0, sizeof fs->name);
  std::memcpy(fs->name, name.data(), name.size());
  return true;
}

static std::string bounded(const char* s, size_t cap) {
  return s ? std::string(s, strnlen(s, cap)) : std::string();
}

// Test answers for file dialogs: "path:<path>" or "status:<n>".
static FL_STATUS scripted_file(xvtq::Modal kind, FILE_SPEC* fs, const char* prompt) {
  // What a real dialog's loop delivers while it is up comes before the
  // answer, as the user answers last.
  run_during_file_dialog(prompt ? prompt : "");
  std::string ans;
  bool got = scripted_answer(kind, &ans);
  xvtq::ModalRecord r{kind, prompt ? prompt : "", {}, bounded(fs->dir.path, sizeof fs->dir.path),
                      bounded(fs->name, sizeof fs->name), "cancel", got, ""};
  if (!got) {
    log_modal(r);
    test_fail(std::string("unscripted ") + kind_name(kind) + ": " + r.text);
    return FL_CANCEL;
  }
  if (ans.rfind("status:", 0) == 0) {
    int st = std::atoi(ans.c_str() + 7);
    r.answer = st == FL_BAD ? "bad" : "cancel";
    if (kind == xvtq::Modal::DirSel && st == FL_CANCEL) std::memset(fs->dir.path, 0, sizeof fs->dir.path);
    log_modal(r);
    return st == FL_BAD ? FL_BAD : FL_CANCEL;
  }
  std::string path = ans.substr(5);
  r.answer = path;
  log_modal(r);
  if (kind == xvtq::Modal::DirSel) {
    if (path.empty() || path.size() >= sizeof fs->dir.path) return FL_BAD;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    std::memset(fs->dir.path, 0, sizeof fs->dir.path);
    std::memcpy(fs->dir.path, path.data(), path.size());
    return FL_OK;
  }
  return split_into(path, fs) ? FL_OK : FL_BAD;
}

static FL_STATUS file_dialog(FILE_SPEC* fs, const char* prompt, bool save) {
  if (!fs) return FL_BAD;
  before_answer();
  NestedLoop nested;
  xvtq::Modal kind = save ? xvtq::Modal::FileSave : xvtq::Modal::FileOpen;
  if (test_mode()) return scripted_file(kind, fs, prompt);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return FL_BAD;
  QString dir = QFile::decodeName(bounded(fs->dir.path, sizeof fs->dir.path).c_str());
  QFileDialog dlg(nullptr, text_of(prompt ? prompt : ""), dir);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  QStringList filters;
  std::string type = bounded(fs->type, sizeof fs->type);
  if (!type.empty()) {
    QString t = text_of(type.c_str());
    filters << QStringLiteral("%1 files (*.%2 *.%3 *.%4)").arg(t, t, t.toLower(), t.toUpper());
  }
  filters << QStringLiteral("All files (*)");
  dlg.setNameFilters(filters);
  if (save) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The application asks its own "already exists" question.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    dlg.selectFile(QFile::decodeName(bounded(fs->name, sizeof fs->name).c_str()));
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return FL_CANCEL;
  QByteArray path = QFile::encodeName(dlg.selectedFiles().first());
  return split_into(path.toStdString(), fs) ? FL_OK : FL_BAD;
}

void choose_font_and_send(WINDOW h) {
  Obj* o = find(h);
  if (!o) return;
  before_answer();
  NestedLoop nested;
  s_xvt_font start = o->has_font_sel ? o->font_sel : s_xvt_font{};
  s_xvt_font chosen = start;
  if (test_mode()) {
    std::string ans;
    bool got = scripted_answer(xvtq::Modal::Font, &ans);
    log_modal({xvtq::Modal::Font, "font", {}, "", "", got ? ans : "cancel", got, ""});
    if (!got) {
      test_fail("unscripted font dialog");
      return;
    }
    if (ans == "cancel") return;
    size_t nl = ans.find('\n');
    chosen.family = ans.substr(0, nl);
    chosen.size = nl == std::string::npos ? start.size : std::atol(ans.c_str() + nl + 1);
  } else {
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, qfont(start), nullptr, QString(), QFontDialog::DontUseNativeDialog);
    if (!ok) return;
    chosen.family = bytes_of(f.family(), Code::Utf8);
    chosen.size = f.pointSize() > 0 ? f.pointSize() : start.size;
    chosen.style = (f.bold() ? XVT_FS_BOLD : 0) | (f.italic() ? XVT_FS_ITALIC : 0);
  }
  EVENT ev{};
  ev.type = E_FONT;
  ev.v.font.font_id = &chosen;
  dispatch(h, &ev);
}

}  // namespace xvti

using namespace xvti;

extern "C" const char XVT_MESSAGE_HELD[] = "";

namespace {
long g_messages_posted = 0;
XVT_MESSAGE_HOOK g_message_hook = nullptr;
XVT_SETTLED_HOOK g_answer_hook = nullptr;

XVT_MSG_KIND hook_kind(xvtq::Modal kind) {
  return kind == xvtq::Modal::Error ? XVT_MSG_ERROR : kind == xvtq::Modal::Warning ? XVT_MSG_WARNING : XVT_MSG_NOTE;
}

// The text the box shows: what the hook makes of the caller's.
void post(xvtq::Modal kind, std::string text) {
  ++g_messages_posted;
  if (g_message_hook) {
    // Taken off while it runs: a box the hook itself posts shows as it is.
    const XVT_MESSAGE_HOOK hook = std::exchange(g_message_hook, nullptr);
    const char* said = hook(hook_kind(kind), text.c_str());
    if (!g_message_hook) g_message_hook = hook;
    if (said == XVT_MESSAGE_HELD) return;
    if (said) text = said;
  }
  message(kind, text);
}
}  // namespace

namespace xvti {

void before_answer() {
  // Taken off while it runs, as the message hook is: what it shows are
  // message boxes, never a question of its own.
  if (const XVT_SETTLED_HOOK hook = std::exchange(g_answer_hook, nullptr)) {
    hook();
    if (!g_answer_hook) g_answer_hook = hook;
  }
}

}  // namespace xvti

extern "C" long xvt_dm_messages_posted(void) { return g_messages_posted; }

extern "C" XVT_MESSAGE_HOOK xvt_dm_set_message_hook(XVT_MESSAGE_HOOK hook) {
  return std::exchange(g_message_hook, hook);
}

extern "C" XVT_SETTLED_HOOK xvt_dm_set_answer_hook(XVT_SETTLED_HOOK hook) {
  return std::exchange(g_answer_hook, hook);
}

extern "C" void xvt_dm_post_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  post(xvtq::Modal::Error, std::move(s));
}

extern "C" void xvt_dm_post_note(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  post(xvtq::Modal::Note, std::move(s));
}

extern "C" void xvt_dm_post_warning(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  post(xvtq::Modal::Warning, std::move(s));
}

// The question box as the user meets it: the first button is the default
// (Return), and the caller's safe answer is the escape button, so that
// Escape and the title bar's close button both give it.
static void build_question(QMessageBox* box, const std::vector<std::string>& buttons, int safe,
                           std::vector<QAbstractButton*>* qb) {
  box->setTextFormat(Qt::PlainText);
  for (const std::string& b : buttons) qb->push_back(box->addButton(text_of(b.c_str()), QMessageBox::ActionRole));
  box->setDefaultButton(static_cast<QPushButton*>(qb->front()));
  box->setEscapeButton((*qb)[size_t(safe)]);
}

static int answer_of(const QMessageBox& box, const std::vector<QAbstractButton*>& qb, int safe) {
  for (int i = 0; i < int(qb.size()); ++i)
    if (box.clickedButton() == qb[size_t(i)]) return i;
  return safe;
}

// A scripted Escape or close: the real box is shown and gets the key press
// or the close event a user's would send, and its own handling answers.
static int dismiss_question(const std::string& text, const std::vector<std::string>& buttons, int safe,
                            bool escape) {
  QMessageBox box(QMessageBox::Question, app_title(), text_of(text.c_str()));
  std::vector<QAbstractButton*> qb;
  build_question(&box, buttons, safe, &qb);
  box.show();
  if (escape) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
  } else {
    box.close();
  }
  const int pick = answer_of(box, qb, safe);
  box.hide();
  return pick;
}

extern "C" ASK_RESPONSE xvt_dm_post_ask(const char* b1, const char* b2, const char* b3, ASK_RESPONSE safe,
                                        const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  std::vector<std::string> buttons;
  for (const char* b : {b1, b2, b3})
    if (b) buttons.push_back(b);
  if (buttons.empty()) buttons.push_back("OK");
  const int last = int(buttons.size()) - 1;
  // A safe answer that names no button shown would let a close pick one
  // the caller did not mean: the first (default) stands in.
  if (safe < 0 || safe > last) safe = 0;
  before_answer();
  NestedLoop nested;
  if (test_mode()) {
    run_during_question(text);
    std::string ans;
    bool got = scripted_answer(xvtq::Modal::Ask, &ans);
    int pick = safe;
    if (got && (ans == "escape" || ans == "close")) {
      pick = dismiss_question(text, buttons, safe, ans == "escape");
    } else if (got) {
      pick = std::atoi(ans.c_str());
      if (pick < 0 || pick > last) {
        test_fail("scripted answer " + ans + " is not a button of: " + text);
        pick = safe;
      }
    }
    log_modal({xvtq::Modal::Ask, text, buttons, "", "", std::to_string(pick), got, ""});
    if (!got) test_fail("unscripted question: " + text);
    return pick;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return safe;
  QMessageBox box(QMessageBox::Question, app_title(), text_of(text.c_str()));
  std::vector<QAbstractButton*> qb;
  build_question(&box, buttons, safe, &qb);
  box.exec();
  return answer_of(box, qb, safe);
}

extern "C" FL_STATUS xvt_dm_post_file_open(FILE_SPEC* fs, const char* prompt) { return file_dialog(fs, prompt, false); }

extern "C" FL_STATUS xvt_dm_post_file_save(FILE_SPEC* fs, const char* prompt) { return file_dialog(fs, prompt, true); }

extern "C" FL_STATUS xvt_dm_post_dir_sel(FILE_SPEC* fs, const char* prompt) {
  if (!fs) return FL_BAD;
  before_answer();
  NestedLoop nested;
  if (test_mode()) return scripted_file(xvtq::Modal::DirSel, fs, prompt);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return FL_BAD;
  QString start = QFile::decodeName(bounded(fs->dir.path, sizeof fs->dir.path).c_str());
  QString d = QFileDialog::getExistingDirectory(nullptr, text_of(prompt ? prompt : ""), start,
                                                QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (d.isEmpty()) {
    std::memset(fs->dir.path, 0, sizeof fs->dir.path);
    return FL_CANCEL;
  }
  QByteArray p = QFile::encodeName(d);
  if (p.size() >= int(sizeof fs->dir.path)) return FL_BAD;
  std::memset(fs->dir.path, 0, sizeof fs->dir.path);
  std::memcpy(fs->dir.path, p.constData(), size_t(p.size()));
  return FL_OK;
}
