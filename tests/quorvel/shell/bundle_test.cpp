// The window state bundle: building, sharing and the release rules, and the
// windows that use a bundle without counting themselves in it.
#include <cstring>

#include "shell_fixture.h"

namespace {

constexpr long kDependantRid = 9001;  // a plain test window

// Stands in for the label/text, keyword, hierarchy and histogram windows:
// like them it clears its own field in the bundle when it is destroyed,
// so it reads the bundle during its destroy event.
long dependant_eh(WINDOW w, EVENT* ev)
{
    if (ev->type == E_DESTROY) {
        auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
        Lstate* l = g->lstate;
        if (l->vflag)
            for (WINDOW* field : {&l->flflag, &l->ikflag, &l->ohflag, &l->vhflag})
                if (*field == w)
                    *field = NULL_WIN;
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

    WINDOW open_dependant(Genstate* g)
    {
        return xvt_win_create_res(kDependantRid, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1,
                                  dependant_eh, reinterpret_cast<long>(g));
    }

    // A bundle with all four uncounted windows open on it.
    Genstate* bundle_with_dependants(std::vector<WINDOW>* wins)
    {
        Genstate* g = ql_bundle_create("test - allocating generic state");
        g->lstate->vflag = 1;
        for (WINDOW* field : {&g->lstate->flflag, &g->lstate->ikflag, &g->lstate->ohflag,
                              &g->lstate->vhflag}) {
            *field = open_dependant(g);
            wins->push_back(*field);
        }
        return g;
    }

    static bool all_open(const std::vector<WINDOW>& wins)
    {
        for (WINDOW w : wins)
            if (!xvt_vobj_is_valid(w))
                return false;
        return true;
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

TEST_F(BundleTest, ReleaseRulesKeepTheBundleWhileOtherUsersRemain)
{
    struct Row {
        ql_release_rule rule;
        int counter;      // before the release
        int last;         // the caller must free
        int counter_after;
    };
    const Row rows[] = {
        {QL_RELEASE_IMAGE, 0, 1, 0}, {QL_RELEASE_IMAGE, 1, 1, 1}, {QL_RELEASE_IMAGE, 2, 0, 1},
        {QL_RELEASE_IMAGE, 5, 0, 4}, {QL_RELEASE_TABLE, 0, 1, 0}, {QL_RELEASE_TABLE, 1, 0, 0},
        {QL_RELEASE_TABLE, 3, 0, 2},
    };
    for (const Row& r : rows) {
        std::vector<WINDOW> wins;
        Genstate* g = bundle_with_dependants(&wins);
        g->lstate->l_s_counter = r.counter;
        const int last = ql_bundle_release(g, r.rule);
        EXPECT_EQ(last, r.last) << r.rule << "/" << r.counter;
        EXPECT_EQ(g->lstate->l_s_counter, r.counter_after) << r.rule << "/" << r.counter;
        if (last) {
            EXPECT_TRUE(all_closed(wins)) << r.rule << "/" << r.counter;
            EXPECT_EQ(g->lstate->flflag, NULL_WIN);
        } else {
            EXPECT_TRUE(all_open(wins)) << r.rule << "/" << r.counter;
        }
        ql_bundle_free(g);
        EXPECT_TRUE(all_closed(wins));
    }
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

// Two image windows on one bundle: the first to close keeps everything, the
// second frees the bundle, and the label/text window goes with it.
TEST_F(BundleTest, SharedBundleIsFreedByItsLastImageWindow)
{
    std::vector<WINDOW> wins;
    Genstate* g = bundle_with_dependants(&wins);
    ql_bundle_share(g);
    ql_bundle_share(g);
    EXPECT_EQ(g->lstate->l_s_counter, 2);

    EXPECT_EQ(ql_bundle_release(g, QL_RELEASE_IMAGE), 0);
    EXPECT_TRUE(all_open(wins));
    ASSERT_EQ(ql_bundle_release(g, QL_RELEASE_IMAGE), 1);
    EXPECT_TRUE(all_closed(wins));
    ql_bundle_free(g);
}

// Freeing without a share rule (table display, new label windows) closes
// the uncounted windows first as well, and frees every owned part.
TEST_F(BundleTest, FreeClosesDependantsAndFreesEveryPart)
{
    std::vector<WINDOW> wins;
    Genstate* g = bundle_with_dependants(&wins);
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

    ql_bundle_free(g);  // the leak checker sees any part left behind
    EXPECT_TRUE(all_closed(wins));
}

}  // namespace
