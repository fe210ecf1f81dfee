// main.cpp - Quorvel, a viewer for planetary-science PDS3 data products.
//
//   quorvel [PRODUCT]   opens PRODUCT at once when it is named.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ql_utils.h"

namespace {

// The help file is installed beside the program.  The toolkit looks for it
// in its default directory and then along $HELP, so unless the user chose
// a help directory, the program's own directory is offered there.
void offer_help_beside_program()
{
    if (std::getenv("HELP"))
        return;
    char exe[QL_PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    std::string dir(exe, static_cast<size_t>(n));
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
        return;
    dir.resize(slash == 0 ? 1 : slash);
    setenv("HELP", dir.c_str(), 0);
}

}  // namespace

int main(int argc, char** argv)
{
    offer_help_beside_program();
    XVT_CONFIG config{};
    ql_startup(argc, argv, &config);
    xvt_app_create(argc, argv, 0, task_eh, &config);
    // Reports made after the last event; with the toolkit gone they go to
    // the standard error stream.
    ql_show_library_reports();
    return 0;
}
