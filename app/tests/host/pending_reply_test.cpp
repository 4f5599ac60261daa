/*
 * Checks that a reply sends one result to its channel, whether it is answered, answered twice,
 * moved or simply dropped, and that it then lets the channel go. Each case consumes a Reply built
 * on a recording channel; the recorded messages and the token's use count are compared afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pending_reply.hpp"

using orvalt::host::CALL_DROPPED_TEXT;
using orvalt::host::PendingReply;

namespace {

struct Sent {
    bool ok;
    std::string text;
    bool operator==(Sent const&) const = default;
};

// Stands in for WebKit's reply: records what reaches the page and holds a
// token in place of the references the real one keeps.
struct RecordingChannel {
    std::vector<Sent>* sent;
    std::shared_ptr<int> held;
    void send(bool ok, std::string text) { sent->push_back({ ok, std::move(text) }); }
};

using Reply = PendingReply<RecordingChannel>;

}

TEST(PendingReply, ReachesThePageExactlyOnceAndReleasesWhatItHolds)
{
    struct Case {
        char const* name;
        std::function<void(Reply)> use; // takes the reply over and drops it when done
        std::vector<Sent> expected;
    };
    std::vector<Case> const cases = {
        { "answered", [](Reply reply) { reply.answer(true, "[1]"); }, { { true, "[1]" } } },
        { "answered twice", [](Reply reply) { reply.answer(false, "no such session"); reply.answer(true, "null"); },
            { { false, "no such session" } } },
        { "dropped without an answer", [](Reply) {}, { { false, CALL_DROPPED_TEXT } } },
        { "moved, then dropped", [](Reply reply) { Reply moved(std::move(reply)); }, { { false, CALL_DROPPED_TEXT } } },
        { "answered through its shared owner, as the window does",
            [](Reply reply) {
                // The moved-from reply is still destroyed when the lambda returns and must stay
                // silent then, or a dropped-call message would follow the answer.
                auto shared = std::make_shared<Reply>(std::move(reply));
                auto posted = [owner = std::move(shared)] { owner->answer(true, "{}"); };
                posted();
            },
            { { true, "{}" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sent> sent;
        auto token = std::make_shared<int>(0);
        // The temporary Reply and the parameter made from it are both gone when this statement
        // ends, so the checks below see the effects of destruction too.
        c.use(Reply(RecordingChannel { &sent, token }));
        EXPECT_EQ(sent, c.expected);
        EXPECT_EQ(token.use_count(), 1) << "the channel was not released";
    }
}

TEST(PendingReply, LetsGoOfTheChannelAsSoonAsItHasAnswered)
{
    std::vector<Sent> sent;
    auto token = std::make_shared<int>(0);
    Reply reply(RecordingChannel { &sent, token });
    EXPECT_FALSE(reply.answered());
    reply.answer(true, "true");
    EXPECT_TRUE(reply.answered());
    // The reply is still in scope, so a count of one, the local token alone, shows that answer()
    // itself released the channel.
    EXPECT_EQ(token.use_count(), 1);
}
