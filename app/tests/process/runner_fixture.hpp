#pragma once

// What the runner's tests share: a fixture with its own temporary HOME, a
// recording emitter, a runtime, the managed states, a project, and folders
// for the fake agent's scenario and record.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/core/json_text.hpp"
#include "orvalt/commands/run_commands.hpp"
#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/app.hpp"
#include "orvalt/runtime/emitter.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "testkit/recording_emitter.hpp"
#include "testkit/temp_home.hpp"

namespace orvalt::commands {

using testkit::Event;
using testkit::RecordingEmitter;

std::string fake_agent_path();

std::vector<Event> named(std::vector<Event> const& events, std::string const& name);
std::vector<std::string> debug_texts(std::vector<Event> const& events);
// Every atom of every "atoms:batch", in order.
std::vector<json::Value> batched_atoms(std::vector<Event> const& events);

class RunnerTest : public ::testing::Test {
protected:
    RunnerTest();
    ~RunnerTest() override; // NOLINT(bugprone-exception-escape): see the definition

    // Waits for every task started so far (runs, readers, waits) to end,
    // then starts a fresh runtime for what the test does next.
    void join_runtime();
    std::size_t active_count();

    // A scenario for the fake agent, one step per element, for the agent
    // started with `config_dir`.
    void write_scenario(std::vector<json::Value> const& steps, std::filesystem::path const& config_dir);
    void write_scenario(std::vector<json::Value> const& steps) { write_scenario(steps, m_config_dir); }
    // The records of every start of the fake agent with `config_dir`.
    std::vector<json::Value> records(std::filesystem::path const& config_dir) const { return record_lines(config_dir, "start"); }
    std::vector<json::Value> records() const { return records(m_config_dir); }
    // The lines of one kind ("start", "exit", "background") of that record.
    std::vector<json::Value> record_lines(std::filesystem::path const& config_dir, std::string const& event) const;

    template<typename Awaitable>
    auto run(Awaitable awaitable)
    {
        return boost::asio::co_spawn(m_runtime->worker(), std::move(awaitable), boost::asio::use_future).get();
    }
    // The answer of run_orvalt or send_control, with its run started as the
    // dispatcher starts it, after the answer.
    std::string answer_and_start(boost::asio::awaitable<AnswerThenRun> command)
    {
        auto started = run(std::move(command));
        started.start_run();
        return started.answer;
    }
    // run_orvalt's answer: the session id.
    std::string start_session(json::Value args)
    {
        return json::Value::parse(answer_and_start(run_orvalt(app(), CommandArgs("run_orvalt", std::move(args)), m_sessions, m_trusted))).get<std::string>();
    }

    runtime::AppHandle app() { return runtime::AppHandle(*m_runtime, m_events); }

    // Waits for a "[line] …" echo holding `marker`: the run that wrote it is
    // registered, since registration comes before reading.
    bool wait_for_line_with(std::string const& marker)
    {
        return m_events.wait_until([&](auto const& events) {
            for (auto const& e : events)
                if (e.name == "session:debug" && e.text().starts_with("[line] ") && e.text().find(marker) != std::string::npos)
                    return true;
            return false;
        });
    }

    testkit::TempHome m_home;
    RecordingEmitter m_events;
    std::unique_ptr<runtime::Runtime> m_runtime;
    std::shared_ptr<process::ActiveSessions> m_sessions;
    std::shared_ptr<trust::TrustedDirs> m_trusted;
    Project m_project;
    std::filesystem::path m_config_dir;
    std::filesystem::path m_working_dir;
};

// True when the child `pid` has been reaped (it is neither running nor a
// zombie of this process).
bool is_reaped(int pid);

// True while `pid` (not a child of ours) runs: it exists and is no zombie.
bool is_alive(int pid);

// Waits until `pid` (not a child of ours) has ended; false when it still
// runs after a bound that only keeps a broken test from hanging.
bool wait_until_ended(int pid);

}
