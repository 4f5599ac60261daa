/*
 * Builds the argument list for one agent turn and picks the context-service target that goes with
 * it. Arguments are appended in a fixed order, with the user's prompt last. The two target
 * functions differ in what a failed read costs: a run gets its settings from the caller and keeps
 * a target even without a readable project, while a continuation loads everything itself and ends
 * up with none.
 */
#include "agent_args.hpp"

#include "orvalt/protocol/protocol_texts.hpp"
#include "orvalt/settings/prompts.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/storage/session_store.hpp"

namespace orvalt::commands {

std::vector<std::string> build_run_args(RunArgsOptions const& options, settings::Settings const& settings)
{
    std::vector<std::string> args;
    args.emplace_back(options.resume ? "--resume" : "--session-id");
    args.push_back(options.session_id);

    // Exact and case-sensitive: "Opus" or "sonnet" select nothing.
    if (options.model == "opus" || options.model == "fable") {
        // An unset model equals neither text, so the dereference below always has a value. The
        // agent gets the model name from the settings, not the word the caller chose.
        args.emplace_back("--model");
        args.push_back(*options.model == "opus" ? settings.models.opus : settings.models.fable);
    }

    args.emplace_back("--append-system-prompt");
    args.push_back(protocol::protocol_system_prompt(options.step_by_step ? protocol::StepByStep::Yes : protocol::StepByStep::No));

    if (options.profile_label) {
        // The prompt file is found by the label alone, whether or not a
        // profile carries that label.
        if (auto text = settings::load_prompt(*options.profile_label)) {
            args.emplace_back("--append-system-prompt");
            args.push_back(std::move(*text));
        }
        // The first profile with the label wins, so duplicate labels still add one language line.
        for (auto const& profile : settings.profiles) {
            if (profile.label == *options.profile_label) {
                args.emplace_back("--append-system-prompt");
                args.push_back(protocol::language_line(profile.language));
                break;
            }
        }
    }

    // The prompt carries no flag and so stays behind all the flag and value pairs.
    args.push_back(options.resume ? options.prompt : protocol::wrap_new_session_prompt(options.prompt));
    return args;
}

std::optional<veltis::VeltisTarget> run_veltis_target(settings::Settings const& settings, std::string const& project_id)
{
    if (!settings.veltis_enabled)
        return std::nullopt;
    veltis::VeltisTarget target;
    target.base_url = settings.veltis_url;
    target.timeout_secs = settings.veltis_timeout_secs;
    try {
        target.project_slug = storage::get_project(project_id).slug;
    } catch (std::exception const&) {
        // The id stands in as the project key, so the run still queries and uploads.
        target.project_slug = project_id;
    }
    return target;
}

std::optional<veltis::VeltisTarget> control_veltis_target(std::string const& session_id)
{
    try {
        auto settings = settings::load_settings();
        if (!settings.veltis_enabled)
            return std::nullopt;
        // The session is read only for its project id, which leads to the slug.
        auto session = storage::get_session(session_id);
        auto project = storage::get_project(session.project_id);
        return veltis::VeltisTarget {
            .base_url = settings.veltis_url,
            .project_slug = project.slug,
            .timeout_secs = settings.veltis_timeout_secs,
        };
    } catch (std::exception const&) {
        // The continuation then runs without a target and is not uploaded.
        return std::nullopt;
    }
}

}
