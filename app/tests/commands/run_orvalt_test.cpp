// run_orvalt from the command to the end of the run, with the fake agent.

#include <fstream>

#include "orvalt/core/command_args.hpp"
#include "orvalt/commands/run_commands.hpp"
#include "title.hpp"
#include "orvalt/protocol/protocol_texts.hpp"
#include "orvalt/settings/prompts.hpp"
#include "orvalt/settings/settings.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "../process/runner_fixture.hpp"
#include "testkit/files.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

// Carries all three markers in one text: the analysis, two questions and the awaiting state. The
// \n inside the raw string are JSON escapes, so the line stays a single line of output, as a
// stream with one JSON value per line requires.
constexpr auto TEXT_LINE = R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","model":"claude-test-1","content":[{"type":"text","text":"ANALYSIS:\nThe request.\nQUESTIONS:\n- Which DB?\n- Which port?\nAWAITING_ANSWERS"}],"usage":{"input_tokens":12,"output_tokens":34,"cache_read_input_tokens":100,"cache_creation_input_tokens":7}}})";
// The usage is odd on purpose: a negative count, a fractional one and no cache counts. All four
// are expected to be reported as 0.
constexpr auto TOOL_LINE = R"({"type":"assistant","message":{"model":"m","content":[{"type":"tool_use","id":"toolu_1","name":"Read","input":{"path":"a.rs","pattern":"x"}}],"usage":{"input_tokens":-5,"output_tokens":12.5}}})";
// One line that yields two atoms, a FileTouch for the created file and a Diff for its patch.
constexpr auto FILE_LINE = R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"ok"}]},"tool_use_result":{"type":"create","filePath":"src/App.vue","structuredPatch":[{"oldStart":1,"oldLines":0,"newStart":1,"newLines":2,"lines":["+a","+b"]}]}})";
// The only line with a cost. It names no model, so its usage event carries an empty model text.
constexpr auto RESULT_LINE = R"({"type":"result","subtype":"success","is_error":false,"result":"done","total_cost_usd":0.0123,"usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,"cache_creation_input_tokens":4}})";

// Adds to RunnerTest the settings that run_orvalt reads and the two steps the tests share:
// starting a run, then waiting for its end.
class RunOrvaltTest : public RunnerTest {
protected:
    RunOrvaltTest()
    {
        // The settings and the prompt file must be on disk before a test starts a run. The spaces
        // around the language and around the prompt text are there to show that the language is
        // passed on untouched while the prompt is trimmed to "Be brief.".
        settings::Settings settings = settings::Settings::defaults();
        settings.profiles.push_back(settings::Profile { .label = "Dev", .binary = "claude", .language = " Italiano " });
        settings::save_settings(settings);
        testkit::write_file(settings::prompt_file_path(settings::prompts_dir(), "Dev"), "  Be brief.\n");
    }

    std::string run_orvalt_with(Value args)
    {
        // The answer is JSON text, so a session id comes back in quotes and has to be parsed
        // before it is used as an id.
        return answer_and_start(commands::run_orvalt(app(), CommandArgs("run_orvalt", std::move(args)), m_sessions, m_trusted));
    }

    // The run's events, once its task has logged that it is done and every
    // task of the runtime has ended.
    std::vector<Event> finish_run(std::string const& answered_id)
    {
        // The log line holds the id as it was answered to the caller, which for a resumed session
        // can differ in letter case from the stored one. Waiting for it comes before joining, and
        // the events are read last, when no task can add another.
        EXPECT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + answered_id));
        join_runtime();
        return m_events.events();
    }
};

TEST_F(RunOrvaltTest, NewSessionRunsTheAgentStreamsAndStoresItsOutput)
{
    // Five lines of output that give three usage events and four atoms. The init line gives
    // neither, the file line has no usage, and the result line adds usage but no atom.
    write_scenario({
        { { "out", R"({"type":"system","subtype":"init","session_id":"x","model":"m","tools":[]})" } },
        { { "out", TEXT_LINE } },
        { { "out", TOOL_LINE } },
        { { "out", FILE_LINE } },
        { { "out", RESULT_LINE } },
    });
    // Two levels that are not created here; the run has to make them before the agent can start in
    // the folder.
    auto working_dir = m_working_dir / "not" / "yet";
    auto answer = run_orvalt_with({
        { "prompt", "Build it" },
        { "binary", fake_agent_path() },
        { "projectId", m_project.id },
        { "configDir", m_config_dir.string() },
        { "workingDir", working_dir.string() },
        { "profileLabel", "Dev" },
        { "title", "  My\x07 title " },
        { "model", "opus" },
        { "attachments", { "a.png" } },
    });

    auto id = Value::parse(answer).get<std::string>();
    ASSERT_TRUE(Uuid::is_hyphenated(id));
    // Writing the parsed id again gives the same text, so a new session's id is already in
    // canonical form.
    EXPECT_EQ(std::get<Uuid>(Uuid::parse(id)).to_string(), id);
    auto events = finish_run(id);

    // The order is fixed: session, model, then the three system prompts for protocol, profile and
    // language, and the wrapped prompt last. "opus" becomes a full model name, and the double
    // space before "Italiano" comes from the untrimmed setting.
    std::vector<std::string> agent_args = {
        "--session-id", id, "--model", "claude-opus-4-8",
        "--append-system-prompt", protocol::protocol_system_prompt(protocol::StepByStep::No),
        "--append-system-prompt", "Be brief.",
        "--append-system-prompt", "Always respond in:  Italiano .",
        protocol::wrap_new_session_prompt("Build it")
    };
    std::vector<std::string> argv = { fake_agent_path(), "--output-format", "stream-json", "--verbose", "-p", "--dangerously-skip-permissions" };
    argv.insert(argv.end(), agent_args.begin(), agent_args.end());
    // The documents folder is appended after the prompt, outside agent_args, and so does not show
    // up in the argument log checked below.
    argv.push_back("--add-dir");
    argv.push_back((working_dir / ".orvaltdocs").string());

    auto recorded = records();
    ASSERT_EQ(recorded.size(), 1u);
    auto const& record = recorded[0];
    EXPECT_EQ(record["argv"].get<std::vector<std::string>>(), argv);
    // A process reports its working directory with links resolved, so the expected path has to be
    // canonical too; the session's row keeps the path as it was given.
    EXPECT_EQ(record["cwd"], std::filesystem::canonical(working_dir).string());
    EXPECT_EQ(record["config_dir"], m_config_dir.string());
    EXPECT_TRUE(std::filesystem::is_directory(working_dir / ".orvaltdocs"));
    EXPECT_EQ(record["stdin_null"], true);
    EXPECT_EQ(record["stdout_pipe"], true);
    EXPECT_EQ(record["stderr_pipe"], true);
    // A signal ignored by the parent stays ignored across exec, so the default has to be put back
    // for the child. The next check sees that no other descriptor was inherited.
    EXPECT_EQ(record["sigpipe_default"], true);
    EXPECT_EQ(record["extra_fds"], Value::array());
    // The child has been waited for, so a finished run leaves no zombie process behind.
    EXPECT_TRUE(is_reaped(record["pid"].get<int>()));

    // The argument log shows the agent arguments of the command only.
    std::string log = "[run_orvalt] args: ";
    for (std::size_t i = 0; i < agent_args.size(); ++i)
        log += (i ? " | " : "") + format_arg_log(i, agent_args[i]);
    auto texts = debug_texts(events);
    // The argument log is the first debug text of the run; nothing may be logged ahead of it.
    EXPECT_EQ(texts.front(), log);

    // Usage per line, as the line reports it.
    auto usages = named(events, "session:usage");
    ASSERT_EQ(usages.size(), 3u);
    EXPECT_EQ(usages[0].payload, R"({"cacheReadTokens":100,"cacheWriteTokens":7,"inputTokens":12,"model":"claude-test-1","outputTokens":34,"totalCostUsd":null})");
    EXPECT_EQ(usages[1].payload, R"({"cacheReadTokens":0,"cacheWriteTokens":0,"inputTokens":0,"model":"m","outputTokens":0,"totalCostUsd":null})");
    EXPECT_EQ(usages[2].payload, R"({"cacheReadTokens":3,"cacheWriteTokens":4,"inputTokens":1,"model":"","outputTokens":2,"totalCostUsd":0.0123})");

    // The batches hold what the store holds.
    auto emitted = batched_atoms(events);
    // Compared one by one and in order: what the page received live must equal what a later load
    // of the session answers.
    auto stored = storage::load_session(id);
    ASSERT_EQ(emitted.size(), 4u);
    ASSERT_EQ(stored.size(), emitted.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(Atom::from_json(emitted[i]), stored[i]) << i;
    EXPECT_EQ(stored[0].atom_type, AtomType::AgentNote);
    EXPECT_EQ(stored[1].atom_type, AtomType::ToolUse);
    EXPECT_EQ(stored[2].atom_type, AtomType::FileTouch);
    EXPECT_EQ(stored[3].atom_type, AtomType::Diff);

    // Marker events come before the batch that holds their note, and
    // "session:complete" closes the run.
    auto index_of = [&](std::string const& name) {
        // Gives events.size() for a name that never occurred, so a missing marker fails the
        // comparison with first_batch instead of passing as index 0.
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].name == name)
                return i;
        return events.size();
    };
    auto first_batch = index_of("atoms:batch");
    // Needed for the loop below: without a batch, first_batch would be events.size() and any
    // marker that is present would pass.
    ASSERT_LT(first_batch, events.size());
    for (auto const* marker : { "orvalt:analysis", "orvalt:questions", "orvalt:phase" })
        EXPECT_LT(index_of(marker), first_batch) << marker;
    EXPECT_EQ(named(events, "orvalt:analysis")[0].payload, R"({"text":"The request."})");
    EXPECT_EQ(named(events, "orvalt:questions")[0].payload, R"({"items":["Which DB?","Which port?"]})");
    EXPECT_EQ(named(events, "orvalt:phase")[0].payload, R"("awaiting_answers")");
    auto complete = named(events, "session:complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].payload, json::quoted(id));
    // After the completion only the final log line may follow. A late batch or usage event would
    // reach a page that already treats the run as closed.
    for (auto i = index_of("session:complete") + 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, "session:debug");
        EXPECT_EQ(events[i].text(), "[run_orvalt] done: " + id);
    }
    EXPECT_EQ(named(events, "session:error").size(), 0u);
    // The last text is the done line, so the line count comes just before it. It counts all five
    // lines, including the init line that made no atom.
    EXPECT_EQ(texts[texts.size() - 2], "[stdout] 5 lines received");

    // The session's row: its command, cleaned title, folder, attachments
    // and the usage of the last line that had any.
    auto session = storage::get_session(id);
    EXPECT_EQ(session.project_id, m_project.id);
    EXPECT_EQ(session.command, "Build it");
    EXPECT_EQ(session.title, "My title");
    EXPECT_EQ(session.working_dir, working_dir.string());
    EXPECT_EQ(session.attachments, std::vector<std::string> { "a.png" });
    // The values are replaced, not added up: the three reports have 12, 0 and 1 input tokens, and
    // the row holds 1, not 13.
    EXPECT_EQ(session.input_tokens, 1u);
    EXPECT_EQ(session.cache_write_tokens, 4u);
    EXPECT_EQ(session.total_cost_usd, 0.0123);

    // The working folder becomes trusted as part of a run; the refusal test further down checks
    // that a rejected command leaves it untrusted.
    EXPECT_TRUE(m_trusted->is_trusted(working_dir.string()));
    EXPECT_EQ(active_count(), 0u);
}

TEST_F(RunOrvaltTest, ADocumentsFolderThatIsALinkIsNotGivenToTheAgent)
{
    auto outside = m_home.path() / "outside";
    // The one file in the link's target. The count at the end of the test shows that the run added
    // nothing beside it.
    testkit::write_file(outside / "secret.txt", "the user's own");
    struct Case {
        char const* what;
        std::filesystem::path target;
    };
    Case const cases[] = {
        { "a link to a folder elsewhere", outside },
        { "a dangling link", m_home.path() / "nowhere" },
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own config folder, so that records(config_dir) holds exactly one run.
        // The index is used here and raised on the next line, giving config0 with work0 and
        // config1 with work1.
        auto config_dir = m_home.path() / ("config" + std::to_string(index));
        auto working_dir = m_home.path() / ("work" + std::to_string(index++));
        // The fixture's events pile up over both cases. Taking the count first lets the check for
        // the log line look at this run alone.
        auto before = m_events.events().size();
        std::filesystem::create_directories(working_dir);
        std::filesystem::create_symlink(c.target, working_dir / ".orvaltdocs");
        write_scenario({ { { "assistant_text", "done" } } }, config_dir);

        auto id = start_session({
            { "prompt", "p" },
            { "binary", fake_agent_path() },
            { "projectId", m_project.id },
            { "configDir", config_dir.string() },
            { "workingDir", working_dir.string() },
        });
        ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));

        // The run goes on in its working folder, without the documents folder.
        auto recorded = records(config_dir);
        ASSERT_EQ(recorded.size(), 1u);
        auto argv = recorded[0]["argv"].get<std::vector<std::string>>();
        // With the documents folder refused, the prompt is the last argument again, since nothing
        // is appended after it.
        EXPECT_EQ(argv.back(), protocol::wrap_new_session_prompt("p"));
        EXPECT_EQ(std::count(argv.begin(), argv.end(), "--add-dir"), 0);
        EXPECT_EQ(recorded[0]["cwd"], std::filesystem::canonical(working_dir).string());
        auto all = m_events.events();
        auto texts = debug_texts(std::vector<Event>(all.begin() + static_cast<long>(before), all.end()));
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "[docs] the documents folder is a link; the agent is not given it"), 1);
        // The link itself is left in place, neither replaced by a real folder nor removed.
        EXPECT_TRUE(std::filesystem::is_symlink(working_dir / ".orvaltdocs"));
        EXPECT_EQ(storage::load_session(id).at(0).content, "done");
    }
    // symlink_status does not follow links, so this shows that nothing at all was created where
    // the dangling link points.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_home.path() / "nowhere")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
    join_runtime();
}

TEST_F(RunOrvaltTest, ResumedRunPassesTheIdAsReceivedAndThePromptUnwrapped)
{
    // The session has to exist in the store first: the checks at the end read this row to show
    // that resuming keeps its first command.
    auto id = Uuid::v4().to_string();
    storage::SessionStore::create(storage::NewSession { .session_id = std::get<Uuid>(Uuid::parse(id)), .project_id = m_project.id, .command = "first" });
    std::string upper = id;
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write_scenario({ { { "assistant_text", "again" } } });

    // No workingDir is given, so no --add-dir is expected below. The title is there to show that a
    // resumed run does not rename the session.
    auto answer = run_orvalt_with({
        { "prompt", "  next step " },
        { "binary", fake_agent_path() },
        { "projectId", m_project.id },
        { "configDir", m_config_dir.string() },
        { "profileLabel", "Dev" },
        { "model", "fable" },
        { "existingSessionId", upper },
        { "stepByStep", true },
        { "title", "ignored" },
    });
    EXPECT_EQ(answer, json::quoted(upper));
    // The done line uses the upper-case id as well, so waiting for the canonical one would not
    // match it.
    auto events = finish_run(upper);

    auto record = records().at(0);
    // clang-format off
    EXPECT_EQ(record["argv"].get<std::vector<std::string>>(), (std::vector<std::string> {
                                                                   fake_agent_path(), "--output-format", "stream-json", "--verbose", "-p",
                                                                   "--dangerously-skip-permissions", "--resume", upper, "--model", "claude-fable-5",
                                                                   "--append-system-prompt", protocol::protocol_system_prompt(protocol::StepByStep::Yes),
                                                                   "--append-system-prompt", "Be brief.",
                                                                   "--append-system-prompt", "Always respond in:  Italiano .",
                                                                   "  next step " }));
    // clang-format on
    // The runner keys the session by its canonical id.
    EXPECT_EQ(named(events, "session:complete").at(0).payload, json::quoted(id));
    // The atom is found under the canonical id although the command was given the other spelling,
    // so both stand for one session.
    auto stored = storage::load_session(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, "again");
    auto session = storage::get_session(id);
    EXPECT_EQ(session.command, "first");
    EXPECT_EQ(session.title, std::nullopt);
}

TEST_F(RunOrvaltTest, ModelsAndProfilesSelectOnlyOnExactTexts)
{
    struct Case {
        std::optional<std::string> model;
        std::optional<std::string> label;
        std::vector<std::string> expected_middle; // between the session id and the prompt
    };
    // Text for a run without stepByStep. The first test expects
    // protocol_system_prompt(StepByStep::No) for the same situation, so the two texts have to be
    // equal.
    auto protocol_args = std::vector<std::string> { "--append-system-prompt", std::string(protocol::protocol_prompt()) };
    auto with = [&](std::vector<std::string> extra) {
        auto out = protocol_args;
        out.insert(out.end(), extra.begin(), extra.end());
        return out;
    };
    // There is a prompt file but no profile named "Ghost" in the settings: its prompt is used and
    // no language is added. The blank file trims to nothing and must add no argument, not an empty
    // one.
    testkit::write_file(settings::prompt_file_path(settings::prompts_dir(), "Ghost"), "ghost prompt");
    testkit::write_file(settings::prompt_file_path(settings::prompts_dir(), "Blank"), " \n\t ");
    // A model text that is not matched, such as "Opus" with a capital, is dropped without an
    // error, and the run goes on with no --model argument.
    std::vector<Case> cases = {
        { "Opus", std::nullopt, with({}) },
        { "sonnet", std::nullopt, with({}) },
        { "", std::nullopt, with({}) },
        { std::nullopt, "Ghost", with({ "--append-system-prompt", "ghost prompt" }) },
        { std::nullopt, "Blank", with({}) },
        // The prompt file is found by the label's file name alone; the
        // language needs the label byte for byte.
        { std::nullopt, "dev", with({ "--append-system-prompt", "Be brief." }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.model.value_or("-") + " / " + c.label.value_or("-"));
        // A model that is not set is sent as null, while a missing label is left out altogether;
        // neither adds an argument.
        Value args = { { "prompt", "p" }, { "binary", "" }, { "projectId", m_project.id }, { "model", c.model ? Value(*c.model) : Value() } };
        if (c.label)
            args["profileLabel"] = *c.label;
        auto id = Value::parse(run_orvalt_with(args)).get<std::string>();
        ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
        auto texts = debug_texts(m_events.events());
        std::string log;
        // All cases log into the same event list, so the line is picked by this run's own id. If
        // none matches, log stays empty and the comparison fails.
        for (auto const& t : texts)
            if (t.starts_with("[run_orvalt] args: [arg0] --session-id | [arg1] " + id))
                log = t;
        std::vector<std::string> agent_args = { "--session-id", id };
        agent_args.insert(agent_args.end(), c.expected_middle.begin(), c.expected_middle.end());
        agent_args.push_back(protocol::wrap_new_session_prompt("p"));
        std::string expected = "[run_orvalt] args: ";
        for (std::size_t i = 0; i < agent_args.size(); ++i)
            expected += (i ? " | " : "") + format_arg_log(i, agent_args[i]);
        EXPECT_EQ(log, expected);
    }
}

TEST_F(RunOrvaltTest, RefusesBadArgumentsAndSessionIdsBeforeAnything)
{
    struct Case {
        Value args;
        std::string error;
    };
    // Valid on its own, so in each case the one key that is changed or removed is the only
    // possible cause of the refusal.
    Value base = { { "prompt", "p" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "workingDir", m_working_dir.string() } };
    auto with = [&](std::string const& key, Value value) {
        auto args = base;
        args[key] = std::move(value);
        return args;
    };
    auto without = [&](std::string const& key) {
        auto args = base;
        args.erase(key);
        return args;
    };
    // The two id errors differ in kind: "abc" fails on its length of 3, while the second text has
    // the full hyphenated length and fails on its first character, counted from 1.
    std::vector<Case> cases = {
        { without("prompt"), "invalid args `prompt` for command `run_orvalt`: command run_orvalt missing required key prompt" },
        { with("existingSessionId", "abc"), "session_id non valido: invalid length: expected length 32 for simple format, found 3" },
        { with("existingSessionId", "g2345678-1234-1234-1234-123456789012"), "session_id non valido: invalid character: found `g` at 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        try {
            run_orvalt_with(c.args);
            ADD_FAILURE() << "no error";
        } catch (Error const& e) {
            EXPECT_EQ(e.message(), c.error);
        }
    }
    // The text "true" is not accepted for a boolean; a step-by-step flag has to be a JSON true or
    // false.
    auto step_by_step_text = with("stepByStep", "true");
    EXPECT_THROW(run_orvalt_with(step_by_step_text), InvalidArgs);
    // Joined before the checks, so that a task started by mistake would have ended and left its
    // events and records to be seen.
    join_runtime();
    // Nothing ran, nothing was logged, nothing was trusted.
    EXPECT_TRUE(m_events.events().empty());
    EXPECT_FALSE(m_trusted->is_trusted(m_working_dir.string()));
    // No record means that the agent was never launched, even though base names a working binary.
    EXPECT_TRUE(records().empty());
}

}
}
