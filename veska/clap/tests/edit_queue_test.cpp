// EditQueue: the 1,024-message bound, whole gestures when it runs full, and producers on real
// threads against a draining consumer.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "veska/clap/edit_queue.hpp"

namespace {

using veska::EditQueue;
using veska::ParamEditMessage;

constexpr std::uint32_t B = ParamEditMessage::BEGIN;
constexpr std::uint32_t V = ParamEditMessage::VALUE;
constexpr std::uint32_t E = ParamEditMessage::END;

std::vector<ParamEditMessage> drain(EditQueue& q) {
    std::vector<ParamEditMessage> out;
    ParamEditMessage m;
    while (q.pop(m)) {
        out.push_back(m);
    }
    return out;
}

TEST(EditQueue, HoldsExactly1024MessagesAndDropsTheRest) {
    EditQueue q;
    std::size_t accepted = 0;
    for (std::uint32_t i = 0; i < 1025; ++i) {
        accepted += q.push({V, 9, static_cast<double>(i)}) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 1024u);
    EXPECT_EQ(q.size(), 1024u);
    const std::vector<ParamEditMessage> got = drain(q);
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.front().value, 0.0);
    EXPECT_EQ(got.back().value, 1023.0); // in order; the last push was the one dropped
    EXPECT_TRUE(q.push({V, 9, 1.0}));    // draining makes room again
}

TEST(EditQueue, ABeginIsAcceptedOnlyWhileItsEndStillFits) {
    EditQueue q;
    for (int i = 0; i < 1020; ++i) {
        ASSERT_TRUE(q.push({V, 1, 0.0}));
    }
    EXPECT_TRUE(q.push({B, 2, 0.0})); // 4 free: begin + reserved end
    EXPECT_TRUE(q.push({V, 2, 0.1}));
    EXPECT_TRUE(q.push({V, 2, 0.2}));
    EXPECT_FALSE(q.push({V, 2, 0.3})); // the last free slot belongs to the end
    EXPECT_FALSE(q.push({V, 3, 0.3})); // for every parameter
    EXPECT_TRUE(q.push({E, 2, 0.0}));
    const std::vector<ParamEditMessage> got = drain(q);
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got[1020].kind, B);
    EXPECT_EQ(got[1022].value, 0.2);
    EXPECT_EQ(got[1023].kind, E);
    EXPECT_EQ(got[1023].id, 2u);
}

TEST(EditQueue, AFullQueueDropsWholeGestures) {
    EditQueue q;
    for (int i = 0; i < 1023; ++i) {
        ASSERT_TRUE(q.push({V, 1, 0.0}));
    }
    EXPECT_FALSE(q.push({B, 2, 0.0})); // one slot: not enough for begin and end
    EXPECT_EQ(drain(q).size(), 1023u); // the consumer makes room mid-gesture...
    EXPECT_FALSE(q.push({V, 2, 0.5})); // ...but the dropped gesture stays dropped
    EXPECT_FALSE(q.push({E, 2, 0.0}));
    // The next gesture of the same parameter is whole again.
    EXPECT_TRUE(q.push({B, 2, 0.0}));
    EXPECT_TRUE(q.push({V, 2, 0.7}));
    EXPECT_TRUE(q.push({E, 2, 0.0}));
    const std::vector<ParamEditMessage> got = drain(q);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kind, B);
    EXPECT_EQ(got[1].value, 0.7);
    EXPECT_EQ(got[2].kind, E);
}

TEST(EditQueue, InterleavedGesturesCloseByParameter) {
    EditQueue q;
    EXPECT_TRUE(q.push({B, 10, 0.0}));
    EXPECT_TRUE(q.push({B, 11, 0.0}));
    EXPECT_TRUE(q.push({V, 10, 0.1}));
    EXPECT_TRUE(q.push({V, 11, 0.2}));
    EXPECT_TRUE(q.push({E, 10, 0.0}));
    EXPECT_TRUE(q.push({E, 11, 0.0}));
    EXPECT_FALSE(q.push({E, 11, 0.0})) << "an end without an open begin";
    EXPECT_FALSE(q.push({7, 11, 0.0})) << "an unknown kind";
    EXPECT_EQ(drain(q).size(), 6u);
}

TEST(EditQueue, ValuesOutsideGesturesAndTheirReservations) {
    EditQueue q;
    // Two open gestures reserve two slots; plain values may use everything else.
    EXPECT_TRUE(q.push({B, 1, 0.0}));
    EXPECT_TRUE(q.push({B, 2, 0.0}));
    std::size_t values = 0;
    while (q.push({V, 3, 0.0})) {
        ++values;
    }
    EXPECT_EQ(values, 1024u - 2 - 2);
    EXPECT_TRUE(q.push({E, 2, 0.0}));
    EXPECT_TRUE(q.push({E, 1, 0.0}));
    EXPECT_EQ(drain(q).size(), 1024u);
}

// Producers on two threads, each playing whole gestures of its own parameters, while a consumer
// drains: every gesture that arrives is whole (begin, values of that parameter, end), in order.
TEST(EditQueue, ConcurrentProducersNeverDeliverAnOpenGesture) {
    EditQueue q;
    constexpr int GESTURES = 4000;
    std::atomic<int> producers_left{2};
    auto produce = [&](std::uint32_t first_id) {
        for (int g = 0; g < GESTURES; ++g) {
            const std::uint32_t id = first_id + static_cast<std::uint32_t>(g % 3);
            q.push({B, id, 0.0});
            for (int v = 0; v < 5; ++v) {
                q.push({V, id, static_cast<double>(v)});
            }
            q.push({E, id, 0.0});
        }
        producers_left.fetch_sub(1);
    };
    std::vector<ParamEditMessage> got;
    std::thread consumer([&] {
        ParamEditMessage m;
        for (;;) {
            // Once both producers are done, one more drain takes everything they pushed.
            const bool done = producers_left.load() == 0;
            while (q.pop(m)) {
                got.push_back(m);
            }
            if (done) {
                break;
            }
        }
    });
    std::thread a(produce, 100);
    std::thread b(produce, 200);
    a.join();
    b.join();
    consumer.join();

    std::map<std::uint32_t, int> open; // id -> begins without an end so far
    std::size_t gestures = 0;
    for (const ParamEditMessage& m : got) {
        if (m.kind == B) {
            ++open[m.id];
        } else if (m.kind == E) {
            ASSERT_GT(open[m.id], 0) << "end without begin for " << m.id;
            --open[m.id];
            ++gestures;
        } else {
            ASSERT_GT(open[m.id], 0) << "value outside a gesture for " << m.id;
        }
    }
    for (const auto& [id, count] : open) {
        EXPECT_EQ(count, 0) << "gesture left open for " << id;
    }
    EXPECT_GT(gestures, 0u);
}

} // namespace
