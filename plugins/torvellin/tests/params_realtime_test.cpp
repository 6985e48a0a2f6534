// The audio-thread operations of the parameter set allocate nothing: a counting global operator
// new watches them over many calls with every identifier of the set and some foreign ones.
#include "torvellin/torvellin_params.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "allocation_counter.hpp"

namespace {

// Builds the identifier list and the restore pairs first, then runs the setters, getters, restore,
// smoother and sample-rate calls inside the counter's scope, so that the vectors' own growth stays
// out of the total.
TEST(ParamsRealtime, PerEventOperationsDoNotAllocate) {
    torvellin::TorvellinParams params;
    std::vector<std::uint32_t> ids = params.collect_values().ids;
    ids.push_back(0);
    ids.push_back(0x1000000);
    ids.push_back(0xFFFFFFFF);
    std::vector<std::pair<std::uint32_t, double>> pairs;
    for (const std::uint32_t id : ids) {
        pairs.emplace_back(id, 0.5);
    }

    double sink = 0.0;
    long allocations = 0;
    {
        veska::test::AllocationCounter counter;
        for (int round = 0; round < 1000; ++round) {
            // Steps through 0.0, 0.1 and so on up to 1.0, so both ends of the normalized range are
            // hit; the plain value below is three times that, from 0.0 to 3.0.
            const double x = static_cast<double>(round % 11) / 10.0;
            for (const std::uint32_t id : ids) {
                sink += params.set_normalized(id, x);
                sink += params.set_normalized_get_plain(id, x);
                sink += params.set_normalized_get_normalized(id, x);
                params.set_plain(id, x * 3.0);
                sink += params.get_plain(id).value_or(0.0);
                sink += params.get_normalized(id).value_or(0.0);
            }
            params.restore_values(pairs);
            params.snap_smoothers();
            params.set_sample_rate(48000.0);
            for (veska::FloatParam* p : params.float_records()) {
                sink += p->next_smoothed();
            }
        }
        // Read while the counter is alive and compared after its scope, which keeps the gtest
        // macros out of the count.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(sink == sink);
}

} // namespace
