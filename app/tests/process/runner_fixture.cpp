#include "runner_fixture.hpp"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalt::commands {

std::string fake_agent_path() { return FAKE_AGENT_PATH; }

std::vector<Event> named(std::vector<Event> const& events, std::string const& name)
{
    std::vector<Event> out;
    for (auto const& e : events)
        if (e.name == name)
            out.push_back(e);
    return out;
}

std::vector<std::string> debug_texts(std::vector<Event> const& events)
{
    std::vector<std::string> out;
    for (auto const& e : named(events, "session:debug"))
        out.push_back(e.text());
    return out;
}

std::vector<json::Value> batched_atoms(std::vector<Event> const& events)
{
    std::vector<json::Value> out;
    for (auto const& e : named(events, "atoms:batch"))
        for (auto const& atom : e.value())
            out.push_back(atom);
    return out;
}

static std::unique_ptr<runtime::Runtime> make_runtime()
{
    return std::make_unique<runtime::Runtime>(runtime::Runtime::Options { .worker_threads = 4, .blocking_threads = 2 });
}

RunnerTest::RunnerTest()
    : m_runtime(make_runtime())
    , m_sessions(process::ActiveSessions::create())
    , m_trusted(trust::TrustedDirs::load())
    , m_project(storage::create_project(storage::ProjectFields { .title = "Test Project" }))
    , m_config_dir(m_home.path() / "config")
    , m_working_dir(m_home.path() / "work")
{
    std::filesystem::create_directories(m_config_dir);
}

// NOLINTNEXTLINE(bugprone-exception-escape): a fixture that cannot clean up ends the test program, which then fails
RunnerTest::~RunnerTest()
{
    // A test that failed half-way may leave an agent hanging, and its run
    // would keep the runtime from ever finishing: stop every fake agent that
    // is still a running child of ours (so its pid cannot have been reused).
    std::error_code ec;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(m_home.path(), ec)) {
        if (entry.path().filename() != "record.jsonl")
            continue;
        for (auto const& record : records(entry.path().parent_path())) {
            int pid = record.value("pid", 0);
            siginfo_t info {};
            if (pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
                ::kill(pid, SIGKILL);
        }
    }
    m_runtime.reset();
}

void RunnerTest::join_runtime()
{
    m_runtime.reset();
    m_runtime = make_runtime();
}

std::size_t RunnerTest::active_count()
{
    return run([](std::shared_ptr<process::ActiveSessions> sessions) -> boost::asio::awaitable<std::size_t> {
        auto locked = co_await sessions->lock();
        co_return locked.size();
    }(m_sessions));
}

void RunnerTest::write_scenario(std::vector<json::Value> const& steps, std::filesystem::path const& config_dir)
{
    std::filesystem::create_directories(config_dir);
    std::ofstream out(config_dir / "fake-scenario.jsonl", std::ios::binary);
    for (auto const& step : steps)
        out << step.dump() << "\n";
}

std::vector<json::Value> RunnerTest::record_lines(std::filesystem::path const& config_dir, std::string const& event) const
{
    std::vector<json::Value> out;
    std::ifstream in(config_dir / "record.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        auto value = json::Value::parse(line);
        if (value.value("event", std::string()) == event)
            out.push_back(std::move(value));
    }
    return out;
}

bool is_alive(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size())
        return false;
    char state = text[paren + 2];
    return state != 'Z' && state != 'X';
}

bool wait_until_ended(int pid)
{
    // A pidfd turns readable when its process ends, whoever its parent is.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended { .fd = fd, .events = POLLIN, .revents = 0 };
    int ready = ::poll(&ended, 1, 30'000);
    ::close(fd);
    return ready == 1;
}

bool is_reaped(int pid)
{
    // A process that is still on its way out (its pipes closed, its exit not
    // yet complete) is given a moment; a zombie that this call reaps itself
    // was left behind, which is the fault looked for.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int result = ::waitpid(pid, nullptr, WNOHANG);
        if (result == -1 && errno == ECHILD)
            return true;
        if (result == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}
