#include "orvalt/settings/settings.hpp"

#include <system_error>
#include <utility>

#include "orvalt/core/error.hpp"
#include "orvalt/settings/claude_binary.hpp"
#include "orvalt/settings/prompts.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/core/whole_files.hpp"

namespace orvalt::settings {

namespace {

std::string read_file_text(std::filesystem::path const& path)
{
    auto context = "lettura settings: " + path.string();
    std::string text;
    try {
        text = files::read_whole_file(path);
    } catch (std::system_error const&) {
        throw Error(context, std::current_exception());
    }
    // Checked here, before the JSON reader sees the text: a file in another
    // encoding is a reading problem, not malformed settings.
    if (!unicode::is_valid_utf8(text))
        throw Error(context, std::make_exception_ptr(Error("stream did not contain valid UTF-8")));
    return text;
}

enum class PromptMove {
    Moved,  // the text is in its prompt file now, written or found there
    Failed, // the text reached no file; settings.json still holds it
};

PromptMove move_prompt(std::filesystem::path const& folder, Profile const& profile, std::string const& text)
{
    auto path = prompt_file_path(folder, profile.label);
    try {
        // Written untrimmed: the file takes over the text as the user wrote it.
        if (files::create_new_file(path, text) == files::Created::Yes)
            return PromptMove::Moved;
    } catch (std::system_error const&) {
        return PromptMove::Failed;
    }
    // A file the user already has wins over the inline text. Anything else
    // standing under that name (a folder, say) holds no prompt, so the inline
    // text must stay where it is.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? PromptMove::Moved : PromptMove::Failed;
}

// Takes every inline prompt out of the record and answers whether the file
// should be saved now: only when at least one prompt went into its file and
// none was left without one. Saving with a prompt that reached no file would
// drop its only copy; leaving settings.json alone lets the next load retry.
bool move_inline_prompts(Settings& settings)
{
    bool moved_any = false;
    bool failed_any = false;
    std::optional<std::filesystem::path> folder;
    bool folder_failed = false;
    for (auto& profile : settings.profiles) {
        auto text = std::exchange(profile.system_prompt, std::nullopt);
        if (!text || unicode::is_blank(*text))
            continue;
        if (!folder && !folder_failed) {
            try {
                folder = prompts_dir();
            } catch (std::exception const&) {
                folder_failed = true;
            }
        }
        if (!folder || move_prompt(*folder, profile, *text) == PromptMove::Failed)
            failed_any = true;
        else
            moved_any = true;
    }
    return moved_any && !failed_any;
}

}

std::filesystem::path settings_path()
{
    return data_folder() / "settings.json";
}

Settings load_settings()
{
    auto path = settings_path();
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return Settings::defaults();

    auto settings = Settings::from_file_text(read_file_text(path));
    if (move_inline_prompts(settings)) {
        // The prompts are safe in their files either way; a failed save only
        // means the next load finds them there and tries the save again.
        try {
            save_settings(settings);
        } catch (Error const&) {
        }
    }
    return settings;
}

void save_settings(Settings const& settings)
{
    auto path = settings_path();
    auto text = settings.to_file_text();
    try {
        files::replace_file(path, text);
    } catch (std::system_error const&) {
        throw Error("scrittura settings: " + path.string(), std::current_exception());
    }
}

Settings load_settings_or_defaults()
{
    try {
        return load_settings();
    } catch (std::exception const&) {
        return Settings::defaults();
    }
}

Settings load_settings_with_default_profile()
{
    auto settings = load_settings();
    if (!settings.profiles.empty())
        return settings;
    auto binary = find_claude_binary();
    if (!binary)
        return settings;
    settings.profiles.push_back(Profile { .label = "claude", .binary = *binary });
    save_settings(settings);
    return settings;
}

}
