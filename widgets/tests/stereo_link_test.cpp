// Pair switching and the master Stereo Link value.
#include <gtest/gtest.h>

#include <array>

#include "recording_context.hpp"
#include "widgets/stereo_link.hpp"

namespace widgets {
namespace {

using test::begin;
using test::end;
using test::set;

constexpr std::uint32_t MASTER = 100;
constexpr std::array<StereoLinkPair, 3> TABLE{{
    {"Gain", "Input", 1, 2, 3},
    {"Ratio", "Dynamics", 11, 12, 13},
    {"Mix", "Output", 21, 22, 23},
}};

struct Fixture {
    std::shared_ptr<test::RecordedEdits> rec = std::make_shared<test::RecordedEdits>();
    veska::EditorContext ctx = test::recording_context(rec);
};

TEST(SetPairLink, LinkingCopiesTheSideItCameFromAndThenSetsTheMaster) {
    struct Case {
        std::uint32_t id;
        bool from_right;
        std::uint32_t target;
        double copied;
    };
    for (const Case c : {Case{1, false, 2, 0.25}, Case{2, true, 1, 0.75}}) {
        SCOPED_TRACE(c.id);
        Fixture f;
        f.rec->normalized = {{1, 0.25}, {2, 0.75}};
        set_pair_link(TABLE, MASTER, f.ctx, c.id, true, c.from_right);
        const std::vector<test::EditCall> want{begin(3),
                                               set(3, 1.0),
                                               end(3),
                                               begin(c.target),
                                               set(c.target, static_cast<float>(c.copied)),
                                               end(c.target),
                                               begin(MASTER),
                                               set(MASTER, 0.5),
                                               end(MASTER)};
        EXPECT_EQ(f.rec->calls, want);
    }
}

TEST(SetPairLink, MasterFollowsHowManyRowsEndUpLinked) {
    struct Case {
        const char* name;
        double others; // link value of the rows other than the first
        bool link;     // the first row's new state
        double master;
    };
    for (const Case c :
         {Case{"last unlinked", 0.0, false, 1.0}, Case{"one of three", 0.0, true, 0.5},
          Case{"last linked", 1.0, true, 0.0}, Case{"some left", 1.0, false, 0.5}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.rec->normalized = {{13, c.others}, {23, c.others}, {3, c.link ? 0.0 : 1.0}};
        set_pair_link(TABLE, MASTER, f.ctx, 3, c.link, false);
        ASSERT_GE(f.rec->calls.size(), 3u);
        EXPECT_EQ(f.rec->calls[f.rec->calls.size() - 2], set(MASTER, c.master));
        EXPECT_EQ(f.rec->normalized[3], c.link ? 1.0 : 0.0);
    }
}

TEST(SetPairLink, UnlinkingCopiesNothingAndAnUnknownIdDoesNothing) {
    Fixture f;
    f.rec->normalized = {{1, 0.25}, {2, 0.75}, {3, 1.0}};
    set_pair_link(TABLE, MASTER, f.ctx, 2, false, true);
    EXPECT_EQ(f.rec->normalized[1], 0.25);
    EXPECT_EQ(f.rec->calls.front(), begin(3));
    f.rec->calls.clear();
    set_pair_link(TABLE, MASTER, f.ctx, 999, true, false);
    EXPECT_TRUE(f.rec->calls.empty());
}

TEST(FindLinkPair, FindsARowByAnyOfItsIds) {
    EXPECT_EQ(find_link_pair(TABLE, 12), &TABLE[1]);
    EXPECT_EQ(find_link_pair(TABLE, 23), &TABLE[2]);
    EXPECT_EQ(find_link_pair(TABLE, 4), nullptr);
    EXPECT_EQ(find_link_pair({}, 1), nullptr);
}

} // namespace
} // namespace widgets
