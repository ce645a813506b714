/*
 * Drives a MessageEndpoint with an in-memory device and checks how it cuts bytes into messages,
 * holds the replies and reports exchange errors. Bytes go in through Write, the endpoint hands
 * complete messages to EchoDevice, and the replies come back out through Take or TakeReady.
 * EchoDevice records what reached it, so a test compares its vectors with what the endpoint should
 * have passed on. The two exchange rules differ in what happens to a reply nobody has read:
 * Interrupt discards it for the next message, Queue keeps it in order. Time is passed in as an
 * argument, so delays are tested without sleeping.
 */
#include "simulator/MessageEndpoint.h"
#include "TableTest.h"
#include "simulator/ScpiErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using sfp_test::PrintTo;
using sim::ExchangeRule;
using sim::MessageEndpoint;

// Answers a query with its own text; DROP drops the connection, NEVER never
// answers, SLOW? answers in an hour, BIG? with twenty bytes.
class EchoDevice : public sim::MessageDevice {
public:
    // Records the message and the flag before it picks a reply, so a message that drops the
    // connection still shows in the record. A message that matches no branch, such as "*OPC", gets
    // a reply with no text and no fault.
    sim::Reply ReceiveMessage(std::string_view message, bool outputWaiting) override {
        received.emplace_back(message);
        waiting.push_back(outputWaiting);
        sim::Reply reply;
        if (message == "DROP") {
            reply.fault = sim::Reply::Fault::Drop;
        } else if (message == "NEVER?") {
            reply.fault = sim::Reply::Fault::Never;
        } else if (message == "BIG?") {
            // 19 letters and the line feed make the 20 bytes, twice the limit of 10 that the
            // deadlock test sets.
            reply.text = std::string(19, 'B') + "\n";
        } else if (!message.empty() && message.back() == '?') {
            // The test for an empty message comes first because back() on an empty view is
            // undefined.
            reply.text = std::string(message) + "\n";
            if (message == "SLOW?") {
                reply.delay = std::chrono::hours(1);
            }
        }
        return reply;
    }
    void ReportError(int number) override { errors.push_back(number); }
    // Gives a different value for each case, so the slow-response test can tell from a 0 that no
    // message counted as available.
    std::uint8_t StatusByte(bool messageAvailable) const override {
        return messageAvailable ? 0x10 : 0;
    }
    void Trigger() override {}

    // Grows in step with the vector of flags below: entry i of both belongs to the same message.
    std::vector<std::string> received;
    std::vector<bool> waiting;
    std::vector<int> errors;
};

struct FramingCase {
    const char* name;
    std::vector<std::pair<std::string, bool>> writes; // bytes, END on the last
    std::vector<std::string> messages;
    std::vector<int> errors;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ExecutesWhatALineFeedOrEndCompletes) {
    // No message in the table ends in a question mark, so no reply arises that one rule would
    // interrupt and the other queue; both must therefore give the same result. Each rule gets its
    // own device, or the records of the first would add to the second.
    for (const ExchangeRule rule : {ExchangeRule::Interrupt, ExchangeRule::Queue}) {
        EchoDevice device;
        MessageEndpoint endpoint(device, "test", rule, {.maxMessage = 100});
        for (const auto& [bytes, end] : GetParam().writes) {
            // An over-long message is an error for the device to report, not a reason for Write to
            // fail; the result is false when the device drops the connection, as the last test
            // shows.
            EXPECT_TRUE(endpoint.Write(bytes, end));
        }
        EXPECT_EQ(device.received, GetParam().messages);
        EXPECT_EQ(device.errors, GetParam().errors);
    }
}

// The cap of 100 counts the message without its line feed: 100 letters and a line feed pass, 150
// do not. In the row across writes neither piece of 60 is too long, but together they reach 120,
// so the count must carry over from one Write to the next. An over-long message gives one error,
// and the message after it is taken as usual.
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        FramingCase{"LineFeed", {{"*OPC\n", false}}, {"*OPC"}, {}},
        FramingCase{"End", {{"*OPC", true}}, {"*OPC"}, {}},
        FramingCase{"NeitherYet", {{"*OPC", false}}, {}, {}},
        FramingCase{"AcrossWrites", {{"*O", false}, {"PC\n", false}}, {"*OPC"}, {}},
        FramingCase{"SeveralInOneWrite", {{"A\nB\nC", true}}, {"A", "B", "C"}, {}},
        FramingCase{"EndAfterALineFeedAddsNothing", {{"A\n", true}}, {"A"}, {}},
        FramingCase{"OverTheCapDroppedToItsLineFeed",
                    {{std::string(150, 'X') + "\nB\n", false}},
                    {"B"},
                    {sim::kErrTooMuchData}},
        FramingCase{"OverTheCapAcrossWrites",
                    {{std::string(60, 'X'), false}, {std::string(60, 'X') + "\nB", true}},
                    {"B"},
                    {sim::kErrTooMuchData}},
        FramingCase{"OverTheCapDroppedToItsEnd",
                    {{std::string(150, 'X'), true}, {"B", true}},
                    {"B"},
                    {sim::kErrTooMuchData}},
        FramingCase{
            "AtTheCapTaken", {{std::string(100, 'X') + "\n", false}}, {std::string(100, 'X')}, {}}),
    sfp_test::RowName());

TEST(MessageEndpoint, ANewMessageInterruptsAnUnreadResponseOnABus) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Interrupt);
    // Both queries arrive in one Write, so the reply to the first is still unread when the second
    // is executed.
    endpoint.Write("A?\nB?\n", false);
    EXPECT_EQ(device.errors, std::vector<int>{sim::kErrQueryInterrupted});
    EXPECT_EQ(endpoint.Take(100, std::nullopt).bytes, "B?\n");
    EXPECT_FALSE(endpoint.HasOutput());
}

TEST(MessageEndpoint, ResponsesQueueInOrderOnAStream) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Queue);
    endpoint.Write("A?\nB?\n", false);
    EXPECT_TRUE(device.errors.empty());
    // The flag tells the state before the message runs: nothing waits at A?, and the reply to A?
    // waits at B?.
    EXPECT_EQ(device.waiting, (std::vector<bool>{false, true})) << "the device sees the output";
    EXPECT_EQ(endpoint.TakeReady(sim::Clock::now(), 1000), "A?\nB?\n");
}

TEST(MessageEndpoint, AReadWithNothingComingIsUnterminatedUnlessAQueryHangs) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Interrupt);
    // No query is outstanding here, so this read reports the error. The second read follows
    // NEVER?, which still owes its answer, and must add none.
    endpoint.ReadFoundNothing();
    endpoint.Write("NEVER?", true);
    endpoint.ReadFoundNothing();
    EXPECT_EQ(device.errors, std::vector<int>{sim::kErrQueryUnterminated});
}

TEST(MessageEndpoint, AResponseOverTheOutputLimitIsDeadlocked) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Interrupt, {.maxOutput = 10});
    endpoint.Write("BIG?", true);
    EXPECT_EQ(device.errors, std::vector<int>{sim::kErrQueryDeadlocked});
    // The reply is discarded whole, not cut to the first 10 bytes.
    EXPECT_FALSE(endpoint.HasOutput());
}

TEST(MessageEndpoint, AStreamHoldsItsInputWhileTheOutputIsFull) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Queue, {.maxPending = 2});
    // The replies to A? and B? fill the two places, so C? and D? stay in the endpoint unexecuted.
    // D? has no line feed, so the END given here must be remembered until it runs.
    endpoint.Write("A?\nB?\nC?\nD?", true);
    EXPECT_EQ(device.received, (std::vector<std::string>{"A?", "B?"}));
    EXPECT_TRUE(endpoint.HasHeldInput());
    EXPECT_FALSE(endpoint.HasRoom());
    EXPECT_EQ(endpoint.TakeReady(sim::Clock::now(), 1000), "A?\nB?\n");
    // Taking both replies freed the two places, so C? and D? can now run.
    EXPECT_TRUE(endpoint.Resume());
    EXPECT_EQ(device.received, (std::vector<std::string>{"A?", "B?", "C?", "D?"}))
        << "the end of the stream ended the last";
    EXPECT_FALSE(endpoint.HasHeldInput());
}

TEST(MessageEndpoint, AResponseWaitsForItsTime) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Queue);
    endpoint.Write("SLOW?\nA?\n", false);
    // Read after the Write, so the hour's delay began no later than this; two hours on, the slow
    // reply is surely due.
    const auto now = sim::Clock::now();
    // The reply to A? has no delay of its own, but it stands behind the slow one and so does not
    // count as available.
    EXPECT_FALSE(endpoint.MessageAvailable(now));
    EXPECT_EQ(endpoint.TakeReady(now, 1000), "") << "nothing passes the slow one";
    EXPECT_EQ(endpoint.StatusByte(now), 0);
    EXPECT_EQ(endpoint.TakeReady(now + std::chrono::hours(2), 1000), "SLOW?\nA?\n");
}

TEST(MessageEndpoint, TakesEndAtTheTerminationCharacterOrTheCount) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Interrupt);
    // The commas do not split the message; the device echoes it as one reply of 10 bytes, which
    // the three takes below consume as 3, 2 and 5.
    endpoint.Write("AB,CD,EF?", true);
    using End = MessageEndpoint::TakeEnd;
    // The termination character is included in the bytes taken, and the next take goes on right
    // after it.
    const auto first = endpoint.Take(100, ',');
    EXPECT_EQ(first.bytes, "AB,");
    EXPECT_EQ(first.how, End::TermChar);
    const auto second = endpoint.Take(2, std::nullopt);
    EXPECT_EQ(second.bytes, "CD");
    EXPECT_EQ(second.how, End::Count);
    // With no termination character given, the comma at the front is plain data and the take runs
    // to the end of the reply.
    const auto rest = endpoint.Take(100, std::nullopt);
    EXPECT_EQ(rest.bytes, ",EF?\n");
    EXPECT_EQ(rest.how, End::End);
}

TEST(MessageEndpoint, ADropTakesNothingAfterIt) {
    EchoDevice device;
    MessageEndpoint endpoint(device, "test", ExchangeRule::Queue);
    // The query before the drop is executed, while B? is thrown away although it came in the same
    // Write.
    EXPECT_FALSE(endpoint.Write("A?\nDROP\nB?\n", false));
    EXPECT_EQ(device.received, (std::vector<std::string>{"A?", "DROP"}));
}

} // namespace
