/*
 * Drives the command dispatcher from the outside: a name and JSON arguments go in, and one Reply
 * with a success flag and a text comes back. Tests that only need the answer use the shared
 * fixture's blocking call. Two tests build a dispatcher of their own, one to destroy it while its
 * task is still queued and one to put a gate before the commands with large answers. Replies may
 * arrive on runtime threads, so the tests wait on futures or condition variables with a limit of
 * 20 seconds. Error texts are compared as well, so rewording one breaks a test here.
 */
#include "dispatch_fixture.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

#include <boost/asio/post.hpp>

using namespace testkit;
using commands::Dispatcher;
using commands::Reply;

TEST(Dispatcher, KnowsExactlyTheThirtyFourNamesAndNothingElse)
{
    // Adding, renaming or removing a command means changing this set too, because it is compared
    // as a whole with the names in the table.
    std::set<std::string_view> const names = { "open_url", "trust_directory", "get_trusted_dirs", "remove_trusted_dir",
        "create_project", "list_projects", "get_project", "update_project", "delete_project", "list_sessions",
        "search_sessions", "load_session", "save_session", "delete_session", "duplicate_session",
        "save_session_attachments", "save_local_atom", "export_session", "export_session_to_file",
        "export_session_to_markdown", "get_settings", "save_settings_cmd", "detect_claude", "pick_directory", "pick_file",
        "file_exists", "copy_to_orvaltdocs", "list_handoffs", "read_handoff", "run_orvalt", "send_control",
        "kill_session", "get_claude_usage", "check_veltis_health" };
    auto table = commands::command_table();
    std::set<std::string_view> listed;
    for (auto const& command : table) {
        EXPECT_TRUE(listed.insert(command.name).second) << command.name << " is listed twice";
        // Compares addresses, not contents: the lookup must return the very entry of the table.
        // The loop therefore has to bind by reference, since a copied entry would have another
        // address.
        EXPECT_EQ(commands::find_command(command.name), &command);
    }
    EXPECT_EQ(listed, names);

    Fixture f;
    // Near misses of real names: other case, a missing last letter, nothing at all, a trailing
    // space. Names are matched byte for byte, and the error repeats the name untrimmed.
    for (auto name : { "open_URL", "get_trusted_dir", "", "list_projects ", "LIST_PROJECTS" }) {
        auto answer = f.call(name);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "Command " + std::string(name) + " not found");
    }
}

TEST(Dispatcher, OpenUrlHandsOverOnlyWebAddressesAsTheyStand)
{
    Fixture f;
    for (auto url : { "https://example.com/?a=1&b=2|x^%20", "http://", "http://localhost:7151/" }) {
        auto answer = f.call("open_url", { { "url", url } });
        EXPECT_TRUE(answer.ok) << url;
        EXPECT_EQ(answer.text, "null");
    }
    EXPECT_THAT(f.opener->opened, testing::ElementsAre("https://example.com/?a=1&b=2|x^%20", "http://", "http://localhost:7151/"));

    for (auto url : { "HTTPS://example.com", " https://example.com", "ftp://example.com", "mailto:a@b.c", "example.com", "", "file:///etc/passwd" }) {
        auto answer = f.call("open_url", { { "url", url } });
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "URI scheme non consentito: " + std::string(url));
    }
    // Still the three from the first loop, so no refused address reached the opener.
    EXPECT_EQ(f.opener->opened.size(), 3u);
}

TEST(Dispatcher, ArgumentFailuresAnswerTheSharedTextsAndTheBodyDoesNotRun)
{
    Fixture f;
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view expected; // the whole text, or its start when it ends in "…"
    };
    // A null argument counts as a missing one and gives the same text, while a value of the wrong
    // type gets a text of its own. Keys are named in their JSON spelling, such as projectId.
    Case const cases[] = {
        { "open_url", "{}", "invalid args `url` for command `open_url`: command open_url missing required key url" },
        { "open_url", R"({"url":null})", "invalid args `url` for command `open_url`: command open_url missing required key url" },
        { "open_url", R"({"url":5})", "invalid args `url` for command `open_url`: …" },
        { "trust_directory", R"({"folder":"/x"})", "invalid args `dir` for command `trust_directory`: command trust_directory missing required key dir" },
        { "run_orvalt", R"({"prompt":"p","binary":"b","projectId":"x","stepByStep":"true"})", "invalid args `stepByStep` for command `run_orvalt`: …" },
        { "run_orvalt", R"({"binary":"b","projectId":"x"})", "invalid args `prompt` for command `run_orvalt`: command run_orvalt missing required key prompt" },
        { "kill_session", R"({"sessionId":7})", "invalid args `sessionId` for command `kill_session`: …" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
        auto answer = f.call(c.command, parse(c.args));
        EXPECT_FALSE(answer.ok);
        // The mark "…" takes three bytes in UTF-8, which is why three are cut off before the rest
        // is compared as a prefix.
        if (c.expected.ends_with("…"))
            EXPECT_THAT(answer.text, testing::StartsWith(std::string(c.expected.substr(0, c.expected.size() - 3))));
        else
            EXPECT_EQ(answer.text, c.expected);
    }
    // The opener and the trusted list are the visible effects of two of the commands above; both
    // stay empty because the arguments are checked before the body runs.
    EXPECT_TRUE(f.opener->opened.empty());
    EXPECT_TRUE(f.trusted->list().empty());
}

TEST(Dispatcher, TrustedFolderCommandsRunAtOnceAndIgnoreUnknownKeys)
{
    Fixture f;
    Reply::Sink sink = [](bool, std::string const&) {};
    bool answered = false;
    Reply reply([&](bool ok, std::string const& text) {
        answered = true;
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, "null");
    });
    // Calls dispatch directly with a Reply that sets a local flag, so the flag shows whether the
    // answer came inside the call. Waiting on a future would hide that difference.
    ASSERT_TRUE(f.dispatcher.dispatch("trust_directory", { { "dir", "/work/a" } }, reply));
    EXPECT_TRUE(answered); // before dispatch returned: a window-thread command

    // Neither extra key belongs to the command, and their values have different types; the answer
    // is still the plain list.
    auto listed = f.call("get_trusted_dirs", { { "noise", 1 }, { "more", { 1, 2 } } });
    EXPECT_TRUE(listed.ok);
    EXPECT_EQ(listed.text, R"(["/work/a"])");
    EXPECT_TRUE(f.call("remove_trusted_dir", { { "dir", "/work/a" } }).ok);
    EXPECT_EQ(f.call("get_trusted_dirs").text, "[]");
}

TEST(Reply, AnswersExactlyOnceAndAnUnansweredReplyRejects)
{
    std::vector<Answer> seen;
    {
        // The first answer wins: the later reject and resolve are dropped and do not reach the
        // callback.
        Reply reply([&](bool ok, std::string text) { seen.push_back({ ok, std::move(text) }); });
        reply.resolve("1");
        reply.reject("late");
        reply.resolve("2");
    }
    {
        // Nothing answers this one, so its destructor does, at the closing brace. A caller is thus
        // told of a failure instead of waiting forever.
        Reply forgotten([&](bool ok, std::string text) { seen.push_back({ ok, std::move(text) }); });
    }
    // One entry for each Reply: four attempts would have left more if repeats came through.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].ok);
    EXPECT_EQ(seen[0].text, "1");
    EXPECT_FALSE(seen[1].ok);
    EXPECT_THAT(seen[1].text, testing::HasSubstr("without an answer"));
}

TEST(Dispatcher, ManyTaskCallsAtOnceAreEachAnsweredOnce)
{
    Fixture f;
    constexpr int calls = 64;
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0, successes = 0;
    for (int i = 0; i < calls; ++i) {
        // Odd calls name an unknown session, which still succeeds; even calls lack the required
        // key and fail. Of 64 calls, 32 take each way.
        json::Value args = i % 2 ? json::Value { { "sessionId", "no-such-session" } } : json::Value::object();
        f.dispatcher.handle("kill_session", std::move(args), Reply([&](bool ok, std::string const&) {
            // The fixture's runtime has two workers, so callbacks may overlap; both counters are
            // changed only under this lock.
            std::lock_guard lock(mutex);
            ++answers;
            successes += ok;
            changed.notify_all();
        }));
    }
    std::unique_lock lock(mutex);
    // The predicate is checked under the lock before the first wait, so answers that came in
    // during the loop are not missed.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers == calls; })) << answers;
    EXPECT_EQ(successes, calls / 2);
}

// A picker that answers at once, on the thread of the task that asked.
class AnsweringPicker final : public commands::Picker {
public:
    void pick(Kind, std::function<void(std::optional<std::string>)> done) override { done("/chosen/folder"); }
};

TEST(Dispatcher, ASpawnedCommandKeepsItsOwnServicesWhenTheDispatcherIsGone)
{
    NullEmitter emitter;
    runtime::Runtime runtime(runtime::Runtime::Options { .worker_threads = 1, .blocking_threads = 1 });
    // The one worker waits at the gate, so the task cannot start before the
    // dispatcher and its services are destroyed.
    std::promise<void> gate;
    // Must be posted before the command: with a single worker, whatever is queued later stays
    // behind this wait.
    boost::asio::post(runtime.worker(), [opened = gate.get_future().share()] { opened.wait(); });

    auto picker = std::make_shared<AnsweringPicker>();
    // Observes the picker without keeping it alive, so that only the owners under test decide how
    // long it lives.
    std::weak_ptr<commands::Picker> watched = picker;
    std::promise<Answer> answer;
    {
        // The pointer is moved in, which leaves the test without a share. Once this block ends,
        // the dispatcher's share is gone too.
        Dispatcher dispatcher(commands::Services { .app = runtime::AppHandle(runtime, emitter), .picker = std::move(picker) });
        dispatcher.handle("pick_directory", json::Value::object(),
            Reply([&answer](bool ok, std::string text) { answer.set_value({ ok, std::move(text) }); }));
    }
    EXPECT_FALSE(watched.expired()) << "the task holds no services of its own";
    gate.set_value();

    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "pick_directory was not answered";
    auto answered = future.get();
    EXPECT_TRUE(answered.ok) << answered.text;
    // The answer is JSON text, so the chosen path comes back in quotes.
    EXPECT_EQ(answered.text, "\"/chosen/folder\"");
}

// A gate that keeps every start until the test lets it go.
class HeldGate final : public commands::AnswerGate {
public:
    void admit(std::function<void()> start) override
    {
        std::lock_guard lock(mutex);
        // Keeps the start without running it, so the command stays held until let_through calls
        // it.
        starts.push_back(std::move(start));
        changed.notify_all();
    }
    void leave() override
    {
        std::lock_guard lock(mutex);
        ++left;
        changed.notify_all();
    }
    // Waits until `count` starts are kept, then lets the last one go.
    bool let_through(std::size_t count)
    {
        // Copied out under the lock and called after it is released. If the start led to admit or
        // leave on this thread, holding the mutex, which is not recursive, would deadlock.
        std::function<void()> start;
        {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return starts.size() >= count; }))
                return false;
            // Counts from one and over the whole test: let_through(2) waits for two starts in
            // total and runs the second. Entries are copied, not removed, so the size stays a
            // running total.
            start = starts[count - 1];
        }
        start();
        return true;
    }
    bool wait_left(int count)
    {
        std::unique_lock lock(mutex);
        // Also a running total: the second command to finish is awaited with 2, not 1.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return left >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::function<void()>> starts;
    int left { 0 };
};

TEST(Dispatcher, CommandsWithLargeAnswersReadOnlyOnceTheGateLetsThemAndLeaveItAnswered)
{
    Fixture f;
    auto gate = std::make_shared<HeldGate>();
    // Shares the fixture's runtime and emitter but has its own services, because the fixture's
    // dispatcher is built without this gate.
    Dispatcher dispatcher(commands::Services { .app = runtime::AppHandle(f.runtime, f.emitter), .answers = gate });
    auto start = [&](std::string_view name, json::Value args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        dispatcher.handle(name, std::move(args), Reply([promise](bool ok, std::string text) { promise->set_value({ ok, std::move(text) }); }));
        return promise->get_future();
    };
    auto answered = [](std::future<Answer>& future) { return future.wait_for(std::chrono::seconds(20)) == std::future_status::ready; };

    // A command whose answer stays small never asks.
    auto projects = start("list_projects", json::Value::object());
    // Nobody has let anything through yet, so a command that asked the gate would run into the
    // time limit here.
    ASSERT_TRUE(answered(projects));
    EXPECT_TRUE(projects.get().ok);

    auto sessions = start("list_sessions", json::Value { { "projectId", "none" } });
    // Kept at the gate, the command has read nothing and answered nothing.
    ASSERT_TRUE(gate->let_through(1));
    ASSERT_TRUE(answered(sessions));
    auto listed = sessions.get();
    EXPECT_TRUE(listed.ok) << listed.text;
    EXPECT_EQ(listed.text, "[]");
    // Waits instead of reading the count, so it does not matter whether the gate is left just
    // before or just after the reply.
    EXPECT_TRUE(gate->wait_left(1));

    // A command that fails leaves the gate too.
    auto bad = start("load_session", json::Value { { "sessionId", 5 } });
    // Even a call with a wrongly typed argument has passed through admit by now, so the failure
    // has to be paired with a leave.
    ASSERT_TRUE(gate->let_through(2));
    ASSERT_TRUE(answered(bad));
    EXPECT_FALSE(bad.get().ok);
    EXPECT_TRUE(gate->wait_left(2));
    // One start for list_sessions and one for load_session; list_projects added none.
    EXPECT_EQ(gate->starts.size(), 2U);
}
