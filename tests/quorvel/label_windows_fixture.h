// Fixture of the label window tests: the application started headless, a
// scratch directory, files written into it, bundles built as the openers
// build them, and a stand-in product window that owns a bundle the way the
// image window does.
#ifndef QUORVEL_TESTS_LABEL_WINDOWS_FIXTURE_H
#define QUORVEL_TESTS_LABEL_WINDOWS_FIXTURE_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "image_display.h"
#include "label_windows.h"
#include "shell_fixture.h"

class LabelWindowsTest : public ShellTest {
protected:
    static constexpr long kProductRid = 9101;  // stand-in product window

    void SetUp() override
    {
        ShellTest::SetUp();
        static const XVT_RES_WIN def = {kProductRid, W_DOC, {100, 100, 400, 500}, "product",
                                        WSF_CLOSE, 0, nullptr, 0};
        ASSERT_TRUE(xvt_res_register_window(&def));
        task_ = start();
        dir_ = scratch_dir();
    }

    std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }

    std::string write(const std::string& leaf, const std::string& bytes) const
    {
        const std::string p = path(leaf);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A bundle as an opener leaves it: valid, naming `file`, with the parsed
    // label of `label_text` when given (the label's first object current).
    static Genstate* bundle(const std::string& file, const char* label_text = nullptr)
    {
        Genstate* g = ql_bundle_create("test - allocating generic state");
        EXPECT_TRUE(ql_set_bundle_file(g->lstate, file));
        if (label_text) {
            std::string text = label_text;
            g->lstate->lp = OdlParseLabelString(text.data(), nullptr, 0, 1);
            EXPECT_NE(g->lstate->lp, nullptr);
            if (g->lstate->lp)
                g->lstate->op = g->lstate->lp->first_child ? g->lstate->lp->first_child : g->lstate->lp;
        }
        g->lstate->vflag = 1;
        return g;
    }

    // Opens the label/text window on a bundle built for it.
    static WINDOW text_window(Genstate* g)
    {
        open_text(g);
        return xvtq::find_window(QL_WIN_LABEL_TEXT);
    }

    static std::vector<std::string> pars(WINDOW w) { return xvtq::tx_pars(xvt_win_get_tx(w, 1)); }

    // A product window holding `g` as its data, as the image window does
    // (the bundle goes with its last holder); its commands go to the main
    // dispatcher.
    WINDOW product_window(Genstate* g)
    {
        return xvt_win_create_res(kProductRid, task_, -1, product_eh, reinterpret_cast<long>(g));
    }

    static long product_eh(WINDOW w, EVENT* ev)
    {
        if (ev->type == E_CREATE)
            ql_bundle_hold(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)), w);
        else if (ev->type == E_COMMAND)
            do_WIN_MENUBAR(w, ev);
        else if (ev->type == E_DESTROY)
            ql_window_let_go(w);
        return 0;
    }

    static void send_command(WINDOW w, MENU_TAG tag) { xvtq::send(w, command(tag)); }

    // Opens the product at `p` as a user does, with Open Product from the
    // task window's menu: one user action.  The image window, or NULL_WIN.
    WINDOW open_from_menu(const std::string& p)
    {
        xvtq::answer_file_open(p);
        send_command(task_, 1007);
        xvtq::pump();
        return xvtq::find_window(QL_WIN_IMAGE_RID);
    }

    static std::vector<std::string> errors() { return xvtq::texts(xvtq::Modal::Error); }
    static std::vector<std::string> notes() { return xvtq::texts(xvtq::Modal::Note); }
    static std::vector<std::string> warnings() { return xvtq::texts(xvtq::Modal::Warning); }
    // The application's own error boxes, without the object access library's
    // reports (which name the library operation: "KyReadImage: ...").
    static std::vector<std::string> app_errors()
    {
        std::vector<std::string> out;
        for (const std::string& e : errors())
            if (e.rfind("Ky", 0) != 0)
                out.push_back(e);
        return out;
    }

    WINDOW task_ = NULL_WIN;
    std::string dir_;
};

// The note, warning and error boxes logged from `from` on.
inline std::vector<xvtq::ModalRecord> boxes_from(size_t from)
{
    std::vector<xvtq::ModalRecord> out;
    const auto& log = xvtq::log();
    for (size_t k = from; k < log.size(); ++k)
        if (log[k].kind == xvtq::Modal::Note || log[k].kind == xvtq::Modal::Warning ||
            log[k].kind == xvtq::Modal::Error)
            out.push_back(log[k]);
    return out;
}

// One FITS header card: the text cut or padded with blanks to 80 characters.
inline std::string fits_card(const std::string& text)
{
    std::string c = text.substr(0, 80);
    c.resize(80, ' ');
    return c;
}

#endif
