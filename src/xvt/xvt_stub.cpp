// Placeholder translation unit so the library builds while the layer's
// sources land.
#include "xvt.h"
#include "xvt_test_hooks.h"
#include <QApplication>
namespace xvtq {
static QApplication* g_app;
static std::function<void(const std::string&)> g_fail;
void init(int* argc, char** argv) { if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); if (!QApplication::instance()) g_app = new QApplication(*argc, argv); }
void set_failure_handler(std::function<void(const std::string&)> fn) { g_fail = std::move(fn); }
}
