/*
 * Checks how a context answer becomes a block of text, first on plain strings and then through a
 * fake service. The plain tests feed JSON straight to the parser and formatter and pin the exact
 * bytes of the request. The fixture tests script an answer, fetch, and then look at what the
 * service recorded, so the script has to come before the fetch. Bad input shows itself in two
 * ways: the parser throws orvalt::Error, while the fetch swallows the failure and answers nullopt.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/core/error.hpp"
#include "orvalt/veltis/context_query.hpp"
#include "testkit/fake_context_service.hpp"
#include "testkit/recording_emitter.hpp"
#include "veltis_test_support.hpp"

using namespace orvalt::veltis;
using testkit::FakeContextService;
using testkit::ScriptedAnswer;
using Kind = ScriptedAnswer::Kind;

namespace {

// Runs parser and formatter in one go, so a parse error leaves here as an exception and is not
// mistaken for an answer without a block.
std::optional<std::string> block_of(std::string_view answer)
{
    return context_block(ContextQueryResponse::from_json_text(answer));
}

// Already in lower-case form with dashes, so the request tests can splice it unchanged into the
// JSON they expect.
constexpr char const* SESSION_ID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

}

// The expected texts fix the order of the sections (decisions, patterns, hot files, open
// questions) whatever the order of the keys in the answer. A section whose list is empty loses its
// heading too.
TEST(ContextBlock, IsBuiltLineByLineFromTheAnswer)
{
    struct Case {
        char const* name;
        char const* answer;
        // Holds nullopt when no block may be made at all, which is different from a block with
        // only its first and last line.
        std::optional<std::string> block;
    };
    // Missing and null count as the same thing, but an empty string counts as given. So "Empty"
    // keeps the separators of both optional parts and ends in a dash, two spaces and "[]", while
    // "Nulls" ends after its summary. In the same way a null resolution reads "unresolved" and an
    // empty one leaves nothing after the arrow.
    Case const cases[] = {
        { "four empty lists", R"({"decisions":[],"patterns":[],"hotFiles":[],"openQuestions":[]})", std::nullopt },
        { "one hot file", R"({"decisions":[],"patterns":[],"hotFiles":["src/main.cpp"],"openQuestions":[]})",
            "=== VELTIS CONTEXT (project memory) ===\nHot files: src/main.cpp\n=== END VELTIS CONTEXT ===" },
        { "decisions with and without their optional parts",
            R"({"decisions":[
                {"summary":"Use SQLite","weight":7},
                {"summary":"Cache","rationale":"slow disk","tags":"perf,io","weight":255},
                {"summary":"Empty","rationale":"","tags":"","weight":0},
                {"summary":"Nulls","rationale":null,"tags":null,"weight":10}],
               "patterns":[],"hotFiles":[],"openQuestions":[]})",
            "=== VELTIS CONTEXT (project memory) ===\n"
            "Past decisions:\n"
            "- [weight:7] Use SQLite\n"
            "- [weight:255] Cache \u2014 slow disk [perf,io]\n"
            "- [weight:0] Empty \u2014  []\n"
            "- [weight:10] Nulls\n"
            "=== END VELTIS CONTEXT ===" },
        { "patterns with null, missing, empty and given resolutions",
            R"({"decisions":[],"patterns":[
                {"patternType":"bug","description":"a","resolution":null},
                {"patternType":"bug","description":"b"},
                {"patternType":"smell","description":"c","resolution":""},
                {"patternType":"fix","description":"d","resolution":"done"}],
               "hotFiles":[],"openQuestions":[]})",
            "=== VELTIS CONTEXT (project memory) ===\n"
            "Known patterns/issues:\n"
            "- [bug] a \u2192 unresolved\n"
            "- [bug] b \u2192 unresolved\n"
            "- [smell] c \u2192 \n"
            "- [fix] d \u2192 done\n"
            "=== END VELTIS CONTEXT ===" },
        { "every section, texts verbatim, unknown keys ignored",
            R"({"openQuestions":[{"description":"why?\nreally","extra":1}],"hotFiles":["a.c"," b.h "],
                "patterns":[{"patternType":"p","description":"q","resolution":"r","score":[1]}],
                "decisions":[{"summary":"  s  ","weight":1,"unknown":{"x":null}}],"version":"2"})",
            "=== VELTIS CONTEXT (project memory) ===\n"
            "Past decisions:\n"
            "- [weight:1]   s  \n"
            "Known patterns/issues:\n"
            "- [p] q \u2192 r\n"
            "Hot files: a.c,  b.h \n"
            "Open questions:\n"
            "- why?\nreally\n"
            "=== END VELTIS CONTEXT ===" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block_of(c.answer), c.block);
    }
}

TEST(ContextQueryResponse, RefusesAnythingButAStrictAnswer)
{
    // The three valid lists without the opening brace. Most texts below put a broken "decisions"
    // in front and a closing brace behind, so the fault lies in that one part.
    std::string const lists = R"("patterns":[],"hotFiles":[],"openQuestions":[])";
    // Weights must be whole numbers from 0 to 255 written as such: 256, -1, 3.0 and "3" are
    // refused, while 0 and 255 pass in the test above. A repeated key is an error rather than a
    // case of the last one winning, and text after the closing brace is refused even when it is
    // JSON itself.
    std::string const bad[] = {
        R"({"decisions":[{"summary":"s","weight":256}],)" + lists + "}",
        R"({"decisions":[{"summary":"s","weight":3.0}],)" + lists + "}",
        R"({"decisions":[{"summary":"s","weight":-1}],)" + lists + "}",
        R"({"decisions":[{"summary":"s","weight":"3"}],)" + lists + "}",
        R"({"decisions":[{"weight":3}],)" + lists + "}",
        R"({"decisions":[{"summary":null,"weight":3}],)" + lists + "}",
        R"({"decisions":[{"summary":"s","tags":["a"],"weight":3}],)" + lists + "}",
        R"({"decisions":[{"summary":"s","weight":3,"weight":4}],)" + lists + "}",
        R"({"decisions":[],"decisions":[],)" + lists + "}",
        R"({"decisions":null,)" + lists + "}",
        R"({"decisions":[1],)" + lists + "}",
        R"({)" + lists + "}",
        R"({"decisions":[],"patterns":[{"patternType":"p"}],"hotFiles":[],"openQuestions":[]})",
        R"({"decisions":[],"patterns":[],"hotFiles":[3],"openQuestions":[]})",
        R"({"decisions":[],"patterns":[],"hotFiles":[],"openQuestions":[{}]})",
        R"({"decisions":[],)" + lists + "} x",
        R"({"decisions":[],)" + lists + "}{}",
        "[]",
        "",
        " \n ",
    };
    for (auto const& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ContextQueryResponse::from_json_text(text), orvalt::Error);
    }
    // The counterpart to the loop: the same lists with a good "decisions" parse, so the refusals
    // above don't come from the shared text. White space before and after the object is allowed.
    EXPECT_NO_THROW(ContextQueryResponse::from_json_text(" {\"decisions\":[]," + lists + "} \r\n\t"));
}

TEST(ContextQueryRequest, IsCompactWithItsKeysInOrder)
{
    // Quote, line break and tab must come out as two-character escapes, while the three UTF-8
    // bytes of the check mark must pass through unescaped.
    ContextQueryRequest request { "my_project", SESSION_ID, "fix \"this\"\n\tnow \xE2\x9C\x93" };
    // clang-format off
    EXPECT_EQ(request.to_json(),
        std::string(R"({"projectSlug":"my_project","sessionId":")") + SESSION_ID
            + R"(","intentText":"fix \"this\"\n\tnow )" "\xE2\x9C\x93" R"("})");
    // clang-format on
}

class FetchContextBlock : public testing::Test {
protected:
    // Proxy variables in the environment of whoever runs the tests could otherwise draw the
    // requests away from the local service.
    void SetUp() override { testkit::clear_proxies(m_environment); }

    VeltisTarget target(std::uint64_t timeout_secs = 5) const
    {
        // The added slash makes the tests cover trimming: the request must still arrive at
        // "/context/query" and not at "//context/query".
        return { m_service->base_url() + "/", "my_project", timeout_secs };
    }

    testkit::ScopedEnv m_environment;
    // GoogleTest builds a new fixture object for each test, so the recorded requests of one test
    // can't leak into the counts of another.
    std::unique_ptr<FakeContextService> m_service = FakeContextService::start();
};

TEST_F(FetchContextBlock, PostsTheQueryAndAnswersTheBlock)
{
    m_service->script("/context/query",
        ScriptedAnswer::with_status(200, R"({"decisions":[],"patterns":[],"hotFiles":["x.cpp"],"openQuestions":[]})"));
    auto block = fetch_context_block(target(), SESSION_ID, "the prompt");
    EXPECT_EQ(block, "=== VELTIS CONTEXT (project memory) ===\nHot files: x.cpp\n=== END VELTIS CONTEXT ===");

    auto requests = m_service->requests();
    // This has to stop the test on failure, because the lines below index the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/context/query");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body,
        std::string(R"({"projectSlug":"my_project","sessionId":")") + SESSION_ID + R"(","intentText":"the prompt"})");
}

TEST_F(FetchContextBlock, EveryUnusableAnswerGivesNoBlock)
{
    std::string const valid = R"({"decisions":[],"patterns":[],"hotFiles":["x.cpp"],"openQuestions":[]})";
    struct Case {
        char const* name;
        ScriptedAnswer answer;
    };
    // Status and body are judged separately: the 500 and the 302 carry a body that would give a
    // block under a 200, so only the status can rule them out. The cut body also announces a 200
    // and must not be used in part. The huge body stops being JSON at its second character, since
    // a key has to follow the first brace.
    std::vector<Case> cases = {
        { "four empty lists", ScriptedAnswer::with_status(200, R"({"decisions":[],"patterns":[],"hotFiles":[],"openQuestions":[]})") },
        { "204 with an empty body", ScriptedAnswer::with_status(204) },
        { "500 with a valid body", ScriptedAnswer::with_status(500, valid) },
        { "302 with a valid body", ScriptedAnswer::with_status(302, valid) },
        { "invalid JSON", ScriptedAnswer::with_status(200, "{\"decisions\":") },
        { "a huge body that is not JSON", ScriptedAnswer::with_status(200, std::string(std::size_t { 16 } * 1024 * 1024, '{')) },
        { "a connection cut mid-body", ScriptedAnswer::of_kind(Kind::CutBody, 200, valid) },
        { "a body without end", ScriptedAnswer::of_kind(Kind::EndlessBody, 200) },
        { "a head without a body", ScriptedAnswer::of_kind(Kind::SlowBody, 200) },
        { "no answer", ScriptedAnswer::of_kind(Kind::Hang) },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service->script("/context/query", c.answer);
        // One second instead of the default five keeps the cases short whose answer doesn't
        // complete.
        EXPECT_EQ(fetch_context_block(target(1), SESSION_ID, "p"), std::nullopt);
    }
    // One request for each case: a second try, or giving up before anything was sent, would change
    // the total.
    EXPECT_EQ(m_service->requests().size(), cases.size());
}

TEST_F(FetchContextBlock, ASlowServiceIsGivenUpAfterTheTargetsTimeOut)
{
    auto late = ScriptedAnswer::with_status(200, R"({"decisions":[],"patterns":[],"hotFiles":["x"],"openQuestions":[]})");
    // Four seconds against a time-out of one: the answer itself is valid, so only its lateness can
    // lead to nullopt.
    late.delay = std::chrono::seconds(4);
    m_service->script("/context/query", late);
    EXPECT_EQ(fetch_context_block(target(1), SESSION_ID, "p"), std::nullopt);

    EXPECT_EQ(fetch_context_block(target(0), SESSION_ID, "p"), std::nullopt);
    EXPECT_EQ(fetch_context_block({ "localhost:1", "s", 1 }, SESSION_ID, "p"), std::nullopt);
    // Only the late call was recorded. The zero time-out has to fail before a request goes out,
    // not mean "wait without limit".
    EXPECT_EQ(m_service->requests().size(), 1u);
}

TEST_F(FetchContextBlock, ABigAnswerIsTakenWhole)
{
    // 2 MiB is far more than libcurl hands over in one piece, so the body has to be joined from
    // many pieces before it is parsed.
    std::string name(std::size_t { 2 } * 1024 * 1024, 'n');
    m_service->script("/context/query",
        ScriptedAnswer::with_status(200, R"({"decisions":[],"patterns":[],"hotFiles":[")" + name + R"("],"openQuestions":[]})"));
    auto block = fetch_context_block(target(), SESSION_ID, "p");
    EXPECT_EQ(block, "=== VELTIS CONTEXT (project memory) ===\nHot files: " + name + "\n=== END VELTIS CONTEXT ===");
}

TEST_F(FetchContextBlock, TheTaskRunsOnTheBlockingPool)
{
    m_service->script("/context/query",
        ScriptedAnswer::with_status(200, R"({"decisions":[],"patterns":[],"hotFiles":[],"openQuestions":[{"description":"q"}]})"));
    testkit::RecordingEmitter emitter; // outlives the runtime's threads
    orvalt::runtime::Runtime runtime;
    // The future's get() blocks the test's own thread while the coroutine runs on the runtime's
    // threads, and it would rethrow an exception that left the coroutine.
    auto block = boost::asio::co_spawn(runtime.worker(),
        fetch_context_block_task(orvalt::runtime::AppHandle(runtime, emitter), target(), SESSION_ID, "p"), boost::asio::use_future)
                     .get();
    EXPECT_EQ(block, "=== VELTIS CONTEXT (project memory) ===\nOpen questions:\n- q\n=== END VELTIS CONTEXT ===");
    // Fetching a block is silent towards the front end: success sends no event.
    EXPECT_TRUE(emitter.events().empty());
}
