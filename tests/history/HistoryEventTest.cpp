/*
 * Exercises the JSON text builders, the bounded event queue and the SHA-256 digest. The JSON and
 * digest tests compare fixed inputs with fixed outputs. The queue is first driven from one thread,
 * where each refusal is predictable, then by several pushing threads and one taking thread, where
 * only totals and the order within each producer can be asserted.
 */
#include "history/HistoryEvent.h"
#include "history/EventQueue.h"
#include "history/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kp {
namespace {

TEST(JsonStringTest, EscapesWhatJsonNeedsAndKeepsBoardBytesReadable) {
    const struct {
        // A std::string with an explicit length where needed, since one case holds a NUL byte that
        // would end a C string early.
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("nl\n\x01", 4), "\"nl\\u000A\\u0001\""},
        {std::string("a\0b", 3), "\"a\\\\x00b\""},
        {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},          // UTF-8 kept
        {"\xd6\xd0", "\"\\\\xD6\\\\xD0\""},            // code page 936 bytes as \xNN
        {"\xe4\xb8", "\"\\\\xE4\\\\xB8\""},            // cut-off sequence
        {"\xed\xa0\x80", "\"\\\\xED\\\\xA0\\\\x80\""}, // surrogate
        {"\xc0\xaf", "\"\\\\xC0\\\\xAF\""},            // overlong
        // What would steer a terminal showing the stored text reads the same, escaped.
        {"c1 \xc2\x9b \u2028 \u202e", "\"c1 \\u009B \\u2028 \\u202E\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

// NaN has no JSON form and must come out as null. The 2^40 case would not survive a 32-bit path,
// and AddRaw's text must arrive without quotes around it.
TEST(JsonObjectTest, BuildsObjectsOfEveryValueType) {
    EXPECT_EQ(JsonObject().Str(), "{}");
    EXPECT_EQ(JsonObject()
                  .Add("s", "x")
                  .Add("i", 7)
                  .Add("l", int64_t{1} << 40)
                  .Add("d", 2.5)
                  .Add("digits", 123456.789) // fifteen significant digits, as JsonNumber
                  .Add("nan", 0.0 / 0.0)
                  .Add("b", true)
                  .AddRaw("a", "[1]")
                  .Str(),
              R"({"s":"x","i":7,"l":1099511627776,"d":2.5,"digits":123456.789,"nan":null,"b":true,)"
              R"("a":[1]})");
}

// With room for 3, events 0, 1 and 2 go in and 3 and 4 are refused: the newest are lost, never
// those already waiting. Reading the dropped count also resets it.
TEST(EventQueueTest, DropsAndCountsWhatDoesNotFit) {
    EventQueue queue(3);
    for (int i = 0; i < 5; ++i) {
        HistoryEvent e;
        e.page = i;
        EXPECT_EQ(queue.Push(std::move(e)), i < 3);
    }
    EXPECT_EQ(queue.TakeDropped(), 2u);
    EXPECT_EQ(queue.TakeDropped(), 0u);
    std::vector<HistoryEvent> out;
    queue.TakeAll(out, std::chrono::milliseconds(0));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].page, 2);
    HistoryEvent again;
    EXPECT_TRUE(queue.Push(std::move(again))); // room again once taken
}

// Each event carries its producer in page and its sequence number in timeMs, so the taking side
// can check order without any shared bookkeeping.
TEST(EventQueueTest, EveryEventOfSeveralProducersIsTakenOrCountedOnce) {
    EventQueue queue(64);
    constexpr int kProducers = 3;
    constexpr int kEach = 20000;
    std::atomic<int> accepted{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                HistoryEvent e;
                e.page = p;
                e.timeMs = i;
                if (queue.Push(std::move(e)))
                    ++accepted;
            }
        });
    // Below the first sequence number, 0, so that each producer's first event passes the order
    // check.
    std::vector<int64_t> lastOf(kProducers, -1);
    size_t taken = 0;
    bool inOrder = true;
    std::atomic<bool> producing{true};
    // Joins the producers on a thread of its own so that the test thread can keep emptying the
    // queue meanwhile.
    std::thread watcher([&] {
        for (auto& t : producers)
            t.join();
        producing = false;
    });
    std::vector<HistoryEvent> batch;
    for (;;) {
        // Read before the take: once false, this take sees every event ever pushed.
        const bool more = producing.load();
        batch.clear();
        queue.TakeAll(batch, std::chrono::milliseconds(5));
        for (const HistoryEvent& e : batch) {
            // Gaps are allowed, because refused events leave them, but a repeat or a step back is
            // not: 5 then 9 passes, 5 then 5 fails.
            inOrder = inOrder && e.timeMs > lastOf[static_cast<size_t>(e.page)];
            lastOf[static_cast<size_t>(e.page)] = e.timeMs;
        }
        taken += batch.size();
        // An empty batch alone may just mean that the producers are slow; only one taken after
        // they all ended proves the queue drained.
        if (!more && batch.empty())
            break;
    }
    watcher.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(taken, static_cast<size_t>(accepted.load()));
    EXPECT_EQ(taken + queue.TakeDropped(), static_cast<size_t>(kProducers * kEach));
}

// The 56-byte message is the awkward one: with the padding byte and the 8-byte length it needs 65
// bytes, one more than a 64-byte block.
TEST(Sha256Test, MatchesTheStandardsTestVectorsAcrossBlockEdges) {
    const struct {
        std::string in;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(Sha256Hex(c.in), c.hex) << c.in.size();
        // Fed in uneven pieces that straddle the block edges, and read from a file in pieces.
        Sha256 pieces;
        // Piece sizes run 1, 4, 13, 40, 24, 73 and so on, from 1 to 97; the fifth covers bytes 58
        // to 81 and so crosses the edge at 64. The empty input gets no Update at all.
        for (size_t at = 0, n = 1; at < c.in.size(); at += n, n = n * 3 % 97 + 1)
            pieces.Update(std::string_view(c.in).substr(at, n));
        EXPECT_EQ(pieces.Hex(), c.hex) << c.in.size();
        const std::string path = dir.File("hashed");
        testsupport::WriteBytes(path, c.in);
        EXPECT_EQ(Sha256OfFile(path, c.in.size()), c.hex) << c.in.size();
    }
    // Failure is an empty string, which no digest can be, not even that of an empty file.
    EXPECT_EQ(Sha256OfFile("/nonexistent/kp-no-such-file", 1024), "");
    const std::string over = dir.File("over");
    testsupport::WriteBytes(over, std::string(1000, 'a'));
    EXPECT_EQ(Sha256OfFile(over, 999), "") << "a file past the limit is not hashed";
}

} // namespace
} // namespace kp
