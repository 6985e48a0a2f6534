// PageWarmer: which pages it makes resident (asked of the kernel with mincore), that it never
// changes what the memory holds while a writer writes, and its refusals.
#include "dsp/page_warmer.hpp"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "resident_pages.hpp"

namespace dsp {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
constexpr std::size_t PAGE = veska::test::PAGE_BYTES;

// An anonymous block, unbacked until touched, as the delay lines map theirs.
class Block {
public:
    explicit Block(std::size_t bytes) : bytes_(bytes) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<std::byte*>(p);
        if (data_ != nullptr) {
            ::madvise(data_, bytes, MADV_NOHUGEPAGE);
        }
    }
    ~Block() {
        if (data_ != nullptr) {
            ::munmap(data_, bytes_);
        }
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    std::byte* data() const { return data_; }
    // Whether every page of [from, to) is resident (all) or none is (!all).
    bool resident(std::size_t from, std::size_t to, bool all) const {
        return veska::test::pages_resident(data_, from, to, all);
    }

private:
    std::byte* data_ = nullptr;
    std::size_t bytes_ = 0;
};

// Waits (up to 10 s, for a loaded machine) until the warmer has made `bytes` resident.
bool wait_for_resident(const PageWarmer& warmer, std::size_t bytes) {
    for (int i = 0; i < 1000 && warmer.resident() < bytes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return warmer.resident() >= bytes;
}

// The warmer's tests need a kernel that populates pages on request.
class PageWarmerWork : public ::testing::Test {
protected:
    void SetUp() override {
        if (!veska::test::kernel_populates_pages()) {
            GTEST_SKIP() << "this kernel cannot populate pages on request";
        }
    }
};

TEST_F(PageWarmerWork, KeepsAheadOfThePublishedPositionAndWithinThePublishedEnd) {
    constexpr std::size_t BYTES = 96 * MIB;
    Block block(BYTES);
    ASSERT_NE(block.data(), nullptr);
    std::memset(block.data(), 0x5a, PAGE); // the first page, "already resident"

    PageWarmer warmer;
    ASSERT_TRUE(warmer.start(block.data(), BYTES, PAGE));
    warmer.publish(0, 48 * MIB);
    ASSERT_TRUE(wait_for_resident(warmer, PageWarmer::AHEAD));
    // Some time for a warmer that wrongly went on.
    std::this_thread::sleep_for(3 * PageWarmer::POLL);
    EXPECT_EQ(warmer.resident(), PageWarmer::AHEAD);
    EXPECT_TRUE(block.resident(0, PageWarmer::AHEAD, true));
    EXPECT_TRUE(block.resident(PageWarmer::AHEAD, BYTES, false));

    // Ahead of the writer, but not past the end of the part in use.
    warmer.publish(30 * MIB, 48 * MIB);
    ASSERT_TRUE(wait_for_resident(warmer, 48 * MIB));
    std::this_thread::sleep_for(3 * PageWarmer::POLL);
    EXPECT_EQ(warmer.resident(), 48 * MIB);
    EXPECT_TRUE(block.resident(0, 48 * MIB, true));
    EXPECT_TRUE(block.resident(48 * MIB, BYTES, false));

    // A larger part in use is warmed on, up to the end of the block.
    warmer.publish(80 * MIB, BYTES);
    ASSERT_TRUE(wait_for_resident(warmer, BYTES));
    EXPECT_TRUE(block.resident(0, BYTES, true));
    warmer.stop();

    const std::vector<std::byte> pattern(PAGE, std::byte{0x5a});
    EXPECT_EQ(std::memcmp(block.data(), pattern.data(), PAGE), 0);
}

TEST_F(PageWarmerWork, ConcurrentWriterKeepsEveryValueItWrote) {
    // A writer going through fresh memory in order, publishing as the engine does after each
    // block, with the warmer working just ahead of it: every value written must still be there.
    constexpr std::size_t BYTES = 64 * MIB;
    Block block(BYTES);
    ASSERT_NE(block.data(), nullptr);
    auto* values = reinterpret_cast<std::uint64_t*>(block.data());
    const std::size_t count = BYTES / sizeof(std::uint64_t);

    PageWarmer warmer;
    ASSERT_TRUE(warmer.start(block.data(), BYTES, 0));
    std::thread writer([&] {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = i * 2654435761u + 1;
            if (i % 4096 == 0) {
                warmer.publish(i * sizeof(std::uint64_t), BYTES);
            }
        }
    });
    writer.join();
    warmer.stop();
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(values[i], i * 2654435761u + 1) << "at value " << i;
    }
}

TEST(PageWarmer, RefusesWhatItCannotWarm) {
    Block block(4 * MIB);
    ASSERT_NE(block.data(), nullptr);
    struct Case {
        const char* name;
        void* data;
        std::size_t bytes;
        std::size_t resident;
    };
    const Case cases[] = {
        {"no memory", nullptr, 4 * MIB, 0},
        {"not page-aligned", block.data() + 8, 2 * MIB, 0},
        {"already resident", block.data(), 4 * MIB, 4 * MIB},
        {"less than a page", block.data(), PAGE - 1, 0},
    };
    for (const Case& c : cases) {
        PageWarmer warmer;
        EXPECT_FALSE(warmer.start(c.data, c.bytes, c.resident)) << c.name;
        warmer.stop(); // nothing runs: returns at once
    }
    // A restart stops the running warmer first and takes the new block.
    PageWarmer warmer;
    EXPECT_TRUE(warmer.start(block.data(), 4 * MIB, 0));
    EXPECT_TRUE(warmer.start(block.data(), 4 * MIB, 2 * MIB));
    EXPECT_EQ(warmer.resident(), 2 * MIB);
}

} // namespace
} // namespace dsp
