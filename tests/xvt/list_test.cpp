// String lists and list boxes: what the keyword, hierarchy and plot set-up
// windows rely on (order, data, copies, selection read-back, one E_CONTROL
// per click, Latin-1 bytes, failures reported as FALSE/NULL).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xvt.h"
#include "xvt_fixture.h"
#include "xvt_test_hooks.h"

namespace {

using xvt_fixture::seen;

std::vector<std::pair<std::string, long>> contents(SLIST l) {
  std::vector<std::pair<std::string, long>> out;
  for (SLIST_ELT e = xvt_slist_get_first(l); e; e = xvt_slist_get_next(l, e)) {
    long d = -1;
    const char* t = xvt_slist_get(l, e, &d);
    out.emplace_back(t ? t : "(null)", d);
  }
  return out;
}

TEST(XvtSlist, KeepsOrderDataAndOwnCopies) {
  SLIST l = xvt_slist_create();
  ASSERT_NE(l, nullptr);
  char text[16];
  std::strcpy(text, "first");
  ASSERT_TRUE(xvt_slist_add_at_elt(l, nullptr, text, 11));
  std::strcpy(text, "third");  // the list holds its own copy
  ASSERT_TRUE(xvt_slist_add_at_elt(l, nullptr, text, 33));
  SLIST_ELT third = xvt_slist_get_next(l, xvt_slist_get_first(l));
  ASSERT_TRUE(xvt_slist_add_at_elt(l, third, "second", 22));  // before `third`
  ASSERT_TRUE(xvt_slist_add_at_elt(l, nullptr, "", 0));
  EXPECT_EQ(contents(l), (std::vector<std::pair<std::string, long>>{
                             {"first", 11}, {"second", 22}, {"third", 33}, {"", 0}}));
  EXPECT_EQ(xvt_slist_count(l), 4);
  xvt_slist_destroy(l);

  // Null lists and elements are refused, not dereferenced.
  EXPECT_FALSE(xvt_slist_add_at_elt(nullptr, nullptr, "x", 1));
  EXPECT_EQ(xvt_slist_get_first(nullptr), nullptr);
  EXPECT_EQ(xvt_slist_get(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(xvt_slist_count(nullptr), 0);
  xvt_slist_destroy(nullptr);
}

class ListBox : public xvt_fixture::XvtTest {
 protected:
  WINDOW win = NULL_WIN;
  WINDOW lbox = NULL_WIN;
  void SetUp() override {
    XvtTest::SetUp();
    win = open();
    ASSERT_NE(win, NULL_WIN);
    lbox = xvt_win_get_ctl(win, 4);
    ASSERT_NE(lbox, NULL_WIN);
  }
  // Fills the list box from a string list, as the windows do.
  void fill(const std::vector<std::pair<std::string, long>>& items, int index = -1) {
    SLIST l = xvt_slist_create();
    ASSERT_NE(l, nullptr);
    for (auto& [t, d] : items) ASSERT_TRUE(xvt_slist_add_at_elt(l, nullptr, t.c_str(), d));
    ASSERT_TRUE(xvt_list_add(lbox, index, l));
    xvt_slist_destroy(l);  // the list box keeps its own texts
  }
  // dbl_click flags of the E_CONTROL events list box 4 sent.
  std::vector<int> clicks() {
    std::vector<int> out;
    for (auto& s : seen())
      if (s.win == win && s.ev.type == E_CONTROL && s.ev.v.ctl.id == 4)
        out.push_back(s.ev.v.ctl.ci.v.lbox.dbl_click);
    seen().clear();
    return out;
  }
};

TEST_F(ListBox, AddsEveryElementInOrderAtTheGivenPlace) {
  fill({{"NAME = A", 1}, {"NAME = C", 3}});
  fill({{"NAME = B", 2}}, 1);
  fill({{"tail", 9}}, 99);  // past the end: appended
  EXPECT_EQ(xvtq::list_items(win, 4),
            (std::vector<std::string>{"NAME = A", "NAME = B", "NAME = C", "tail"}));
  EXPECT_EQ(xvt_list_count_all(lbox), 4);
}

TEST_F(ListBox, EveryClickSendsOneControlEventAndTheSelectionReadsBack) {
  fill({{"X column", 4}, {"Y column", 7}});
  seen().clear();
  // Clicks on X, Y, X again: each one is an event, also when the selection
  // does not change (the plot set-up alternates the axes on it).
  ASSERT_TRUE(xvtq::list_click(win, 4, 0));
  ASSERT_TRUE(xvtq::list_click(win, 4, 1));
  ASSERT_TRUE(xvtq::list_click(win, 4, 1));
  ASSERT_TRUE(xvtq::list_click(win, 4, 0, true));
  EXPECT_EQ(clicks(), (std::vector<int>{0, 0, 0, 0, 1}));

  SLIST sel = xvt_list_get_sel(lbox);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(contents(sel), (std::vector<std::pair<std::string, long>>{{"X column", 4}}));
  xvt_slist_destroy(sel);

  char buf[5];
  ASSERT_TRUE(xvt_list_get_first_sel(lbox, buf, sizeof buf));
  EXPECT_STREQ(buf, "X co");  // at most size - 1 characters
  EXPECT_FALSE(xvtq::list_click(win, 4, 2));
}

TEST_F(ListBox, NothingSelectedAndBadHandlesAnswerFalse) {
  fill({{"only", 1}});
  char buf[8] = "junk";
  EXPECT_FALSE(xvt_list_get_first_sel(lbox, buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  SLIST sel = xvt_list_get_sel(lbox);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(xvt_slist_count(sel), 0);
  xvt_slist_destroy(sel);

  SLIST l = xvt_slist_create();
  EXPECT_FALSE(xvt_list_add(NULL_WIN, -1, l));
  EXPECT_FALSE(xvt_list_add(xvt_win_get_ctl(win, 1), -1, l));  // a button
  EXPECT_FALSE(xvt_list_add(lbox, -1, nullptr));
  xvt_slist_destroy(l);
  EXPECT_FALSE(xvt_list_get_first_sel(NULL_WIN, buf, sizeof buf));
  EXPECT_EQ(xvt_list_get_sel(NULL_WIN), nullptr);
}

TEST_F(ListBox, TextsAreLatin1BytesBothWays) {
  fill({{"caf\xE9 \xB0K", 1}});
  xvtq::list_click(win, 4, 0);
  char buf[32];
  ASSERT_TRUE(xvt_list_get_first_sel(lbox, buf, sizeof buf));
  EXPECT_STREQ(buf, "caf\xE9 \xB0K");
}

TEST_F(ListBox, InjectedFailuresReportFalseAndNull) {
  xvtq::fail_nth(xvtq::Fault::SlistCreate, 1);
  EXPECT_EQ(xvt_slist_create(), nullptr);
  SLIST l = xvt_slist_create();
  ASSERT_NE(l, nullptr);
  xvt_slist_add_at_elt(l, nullptr, "a", 1);
  xvtq::fail_nth(xvtq::Fault::ListAdd, 1);
  EXPECT_FALSE(xvt_list_add(lbox, -1, l));
  EXPECT_TRUE(xvtq::list_items(win, 4).empty());
  xvt_slist_destroy(l);
}

}  // namespace
