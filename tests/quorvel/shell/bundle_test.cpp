// The window state bundle: building and freeing it, and the one rule for
// the windows that share it: each holds it until its destroy event, and each
// closes the windows opened from it.
#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#include "shell_fixture.h"

namespace {

constexpr long kDependantRid = 9001;  // a plain test window

// Stands in for a product window and the windows opened from it: it holds
// the bundle from its create event, and its destroy event reads the bundle
// (it clears its own field, as the label windows do), closes the windows
// opened from it and lets go.  A menu command asks a question, inside which
// the test closes windows: their destroy waits for that loop.
std::function<void()> g_inside_question;

long holder_eh(WINDOW w, EVENT* ev)
{
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    switch (ev->type) {
    case E_CREATE:
        ql_bundle_hold(g, w);
        break;
    case E_DESTROY: {
        Lstate* l = g->lstate;
        if (l->vflag)
            for (WINDOW* field : {&l->flflag, &l->ikflag, &l->ohflag, &l->vhflag, &l->iwptr})
                if (*field == w)
                    *field = NULL_WIN;
        ql_window_let_go(w);
        break;
    }
    case E_COMMAND:
        xvtq::during_questions([](const std::string&) {
            if (g_inside_question)
                g_inside_question();
        });
        xvt_dm_post_ask("Hold", nullptr, nullptr, 0, "hold");
        xvtq::during_questions(nullptr);
        break;
    default:
        break;
    }
    return 0;
}

class BundleTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        static const XVT_RES_WIN def = {kDependantRid, W_DOC, {20, 20, 120, 220}, "dependant",
                                        WSF_CLOSE, 0, nullptr, 0};
        ASSERT_TRUE(xvt_res_register_window(&def));
        start();
    }

    WINDOW open_holder(Genstate* g)
    {
        return xvt_win_create_res(kDependantRid, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, holder_eh,
                                  reinterpret_cast<long>(g));
    }

    // A product window (wins[0], iwptr) and the four windows opened from
    // it, each closing with it.
    Genstate* bundle_with_dependants(std::vector<WINDOW>* wins)
    {
        Genstate* g = ql_bundle_create("test - allocating generic state");
        g->lstate->vflag = 1;
        g->lstate->iwptr = open_holder(g);
        wins->push_back(g->lstate->iwptr);
        for (WINDOW* field : {&g->lstate->flflag, &g->lstate->ikflag, &g->lstate->ohflag,
                              &g->lstate->vhflag}) {
            *field = open_holder(g);
            ql_window_closes_with(*field, g->lstate->iwptr);
            wins->push_back(*field);
        }
        return g;
    }

    static bool all_closed(const std::vector<WINDOW>& wins)
    {
        for (WINDOW w : wins)
            if (xvt_vobj_is_valid(w))
                return false;
        return true;
    }
};

TEST_F(BundleTest, NewBundleHasLabelStateNoUsersAndTheStartDirectory)
{
    Genstate* g = ql_bundle_create("test");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->lstate, nullptr);
    EXPECT_EQ(g->lstate->l_s_counter, 0);
    EXPECT_EQ(g->lstate->bc_initialized, 0);
    EXPECT_EQ(g->istate, nullptr);
    EXPECT_EQ(g->tstate, nullptr);
    EXPECT_EQ(g->bcstate, nullptr);
    EXPECT_EQ(std::string(g->cur_dir), directory);
    EXPECT_EQ(g->browse_call[0], '\0');
    ql_bundle_free(g);
}

TEST(BundleFileNames, TitlesNameTheFileAsChosenAndFileAccessKeepsThePath)
{
    Lstate l{};
    const std::string deep = "/data/" + std::string(300, 'd') + "/tests/data/" + std::string(70, 'n') + ".img";
    ASSERT_TRUE(ql_set_bundle_file(&l, deep));
    EXPECT_EQ(std::string(l.file_path), deep);
    EXPECT_EQ(std::string(l.data_file_id), deep);
    EXPECT_EQ(std::string(l.file_id), std::string(70, 'n') + ".img");
    EXPECT_EQ(ql_title("Quorvel - Image - ", l.file_id), "Quorvel - Image - " + std::string(60, 'n'));
    EXPECT_STREQ(ql_bundle_path(&l), deep.c_str());

    // Characters, not bytes: a name of two-byte letters is cut after 60 of
    // them, a leaf longer than file_id's room between two of them.
    std::string e;
    for (int i = 0; i < 200; ++i)
        e += "\xc3\xa9";
    EXPECT_EQ(ql_title("T ", e.c_str()), "T " + e.substr(0, 120));
    ql_set_file_id(&l, "dir/" + e);
    EXPECT_EQ(std::string(l.file_id), e.substr(0, 254));

    // A name alone is a file name relative to the working directory.
    Lstate bare{};
    std::strcpy(bare.file_id, "X.IMG");
    EXPECT_STREQ(ql_bundle_path(&bare), "X.IMG");
    EXPECT_FALSE(ql_set_bundle_file(&bare, ""));
    EXPECT_FALSE(ql_set_bundle_file(&bare, std::string(QL_PATH_MAX, 'p')));
    EXPECT_STREQ(bare.file_id, "X.IMG");
}

// Five windows on one bundle closed in every order, each at once or all
// inside a question of another window (their destroy waits for its loop):
// no destroy reads the bundle freed (the sanitized build stops), closing
// the product window closes the rest, and once all are gone nothing is
// left allocated or known to the rule.
TEST_F(BundleTest, NoOrderOfClosesFreesTheBundleUnderAWindow)
{
    const int n = 5;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    int runs = 0;
    do {
        for (bool deferred : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "order " << ::testing::PrintToString(order) << (deferred ? " under a question" : ""));
            std::vector<WINDOW> wins;
            Genstate* g = bundle_with_dependants(&wins);
            ASSERT_EQ(ql_bundle_holders(g), n);
            EXPECT_EQ(g->lstate->l_s_counter, n);
            // The question is asked by a window that is not on the bundle.
            Genstate* other = ql_bundle_create("test");
            other->lstate->vflag = 1;
            const WINDOW asker = open_holder(other);
            auto close_all = [&] {
                for (int i : order)
                    xvt_vobj_destroy(wins[size_t(i)]);
            };
            if (deferred) {
                g_inside_question = close_all;
                xvtq::answer_ask(0);
                EVENT ev{};
                ev.type = E_COMMAND;
                xvt_win_dispatch_event(asker, &ev);
                g_inside_question = nullptr;
            } else {
                close_all();
            }
            xvtq::pump();
            EXPECT_TRUE(all_closed(wins));
            xvt_vobj_destroy(asker);
            EXPECT_EQ(ql_shared_state_entries(), 0u);
            ++runs;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(runs, 240);
    EXPECT_EQ(leaks_now(), 0);
}

// Closing the product window closes the windows opened from it from its
// list, even those whose own close already waits for a modal loop.
TEST_F(BundleTest, ProductWindowClosesItsDependantsFromItsList)
{
    std::vector<WINDOW> wins;
    Genstate* g = bundle_with_dependants(&wins);
    xvt_vobj_destroy(wins[2]);
    EXPECT_EQ(ql_bundle_holders(g), 4);
    EXPECT_EQ(g->lstate->ikflag, NULL_WIN);
    xvt_vobj_destroy(wins[0]);
    EXPECT_TRUE(all_closed(wins));
    EXPECT_EQ(ql_shared_state_entries(), 0u);
}

// A builder that runs out of memory ends the program with its own message
// and leaves nothing allocated behind.
TEST_F(BundleTest, BuilderOutOfMemoryEndsProgramWithItsMessage)
{
    for (int nth : {1, 2}) {  // the gen_state, then the l_state
        if (!xvtq::app_running())
            start();
        xvtq::clear_log();
        xvtq::answer_error();
        xvtq::fail_nth(xvtq::Fault::MemZalloc, nth);
        EXPECT_EQ(ql_bundle_create("Open Object - allocating generic state"), nullptr) << nth;
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Error),
                  std::vector<std::string>{"Open Object - allocating generic state\nOut of Memory\n"
                                           "program aborting\nincrease available memory"})
            << nth;
        EXPECT_FALSE(xvtq::app_running()) << nth;
    }
}

// Freeing a bundle no window holds frees every owned part.
TEST_F(BundleTest, FreeFreesEveryPart)
{
    Genstate* g = ql_bundle_create("test");
    Lstate* l = g->lstate;
    l->lp = OdlNewObjDesc("ROOT", nullptr, nullptr, nullptr, nullptr, "x.lbl", 0, 0);
    l->op = l->lp;
    l->oop = KyNewKyObject();
    l->oop->odltree = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, "x.lbl", 0, 3);

    g->istate = static_cast<Istate*>(xvt_mem_zalloc(sizeof(Istate)));
    g->istate->curr_image = xvt_image_create(XVT_IMAGE_CL8, 8, 8, nullptr);
    g->istate->curr_palette = xvt_palet_create(XVT_PALETTE_USER, nullptr);
    g->istate->line_dir = static_cast<char*>(xvt_mem_zalloc(8));
    std::strcpy(g->istate->line_dir, "DOWN");

    g->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
    g->tstate->dir = static_cast<DIRECTORY*>(xvt_mem_zalloc(sizeof(DIRECTORY)));
    g->bcstate = static_cast<BCstate*>(xvt_mem_zalloc(sizeof(BCstate)));
    g->bcstate->column_name = static_cast<char*>(xvt_mem_zalloc(256));
    g->bcstate->table_class_name = static_cast<char*>(xvt_mem_zalloc(256));

    ql_bundle_free(g);
    EXPECT_EQ(leaks_now(), 0);
}

}  // namespace
