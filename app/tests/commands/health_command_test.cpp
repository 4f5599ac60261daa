/*
 * Drives the check_veltis_health command body on a real runtime against a scripted local service
 * and compares the JSON text it answers. The service is started and given its answer before the
 * calls, and the calls run one after another, so the requests can be counted at the end.
 */
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "../veltis/veltis_test_support.hpp"
#include "command_bodies.hpp"
#include "orvalt/core/command_args.hpp"
#include "testkit/fake_context_service.hpp"
#include "testkit/recording_emitter.hpp"
#include "testkit/scoped_env.hpp"

using testkit::FakeContextService;
using testkit::ScriptedAnswer;

namespace {

TEST(HealthCommand, ReadsUrlAndAnswersJson)
{
    testkit::ScopedEnv environment;
    testkit::clear_proxies(environment);
    auto service = FakeContextService::start();
    service->script("/health", ScriptedAnswer::with_status(503));
    testkit::RecordingEmitter emitter; // outlives the runtime's threads
    orvalt::runtime::Runtime runtime;
    orvalt::commands::Services services { orvalt::runtime::AppHandle(runtime, emitter), nullptr, nullptr, nullptr, nullptr };
    // get() blocks until the coroutine on the worker ends and rethrows what it threw, so the
    // refusals below reach the test thread.
    auto call = [&](orvalt::json::Value args) {
        return boost::asio::co_spawn(runtime.worker(), orvalt::commands::bodies::check_veltis_health(services, orvalt::CommandArgs("check_veltis_health", std::move(args))),
            boost::asio::use_future)
            .get();
    };

    EXPECT_EQ(call({ { "url", service->base_url() } }), "false");
    // The scripted 503 served the first call only, so the same url now answers true.
    EXPECT_EQ(call({ { "url", service->base_url() } }), "true");
    EXPECT_EQ(call({ { "url", "" } }), "false");
    try {
        call(orvalt::json::Value::object());
        ADD_FAILURE() << "a missing url must be refused";
    } catch (orvalt::InvalidArgs const& e) {
        EXPECT_STREQ(e.what(),
            "invalid args `url` for command `check_veltis_health`: command check_veltis_health missing required key url");
    }
    EXPECT_THROW(call({ { "url", 5 } }), orvalt::InvalidArgs);
    // The empty url and the two refused calls never reached the service.
    EXPECT_EQ(service->requests().size(), 2u);
    EXPECT_TRUE(emitter.events().empty());
}

}
