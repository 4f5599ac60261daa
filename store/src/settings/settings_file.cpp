#include "orvalt/settings/settings.hpp"

#include <chrono>
#include <ctime>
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

// The settings the file at `path` holds. A file that does not read as
// settings fails with its path and the reader's reason, so the user learns
// which value to mend: "parsing /home/u/.orvalt/settings.json: invalid
// type: found a string, expected a boolean for `notificationsEnabled`".
Settings read_settings_file(std::filesystem::path const& path)
{
    auto text = read_file_text(path);
    try {
        return Settings::from_file_text(text);
    } catch (Error const& error) {
        auto reason = error.message();
        try {
            if (error.cause())
                std::rethrow_exception(error.cause());
        } catch (std::exception const& cause) {
            reason = cause.what();
        }
        throw Error("parsing " + path.string() + ": " + reason, error.cause());
    }
}

bool is_present(std::filesystem::path const& path)
{
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

// "20261217T140230Z": the time of day in UTC, without characters that some
// file systems refuse in a name.
std::string utc_stamp()
{
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts {};
    ::gmtime_r(&now, &parts);
    char text[32];
    auto size = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(text, size);
}

// Keeps the file at `path` beside it as "<name>.unreadable-<time>" before a
// save replaces it: a file that does not read as settings may still hold
// what the user wrote by hand. A hard link keeps it without reading it and
// without a moment in which no settings file exists; where the file system
// has none, the bytes are copied. Never overwrites an earlier kept file.
void keep_unreadable(std::filesystem::path const& path)
{
    auto base = path.string() + ".unreadable-" + utc_stamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::filesystem::path kept = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        std::error_code error;
        std::filesystem::create_hard_link(path, kept, error);
        if (!error)
            return;
        if (error == std::errc::file_exists)
            continue;
        // Copied whole, whatever its size: the reader's cap may be why the
        // file could not be read, and must not make it impossible to replace.
        std::filesystem::copy_file(path, kept, std::filesystem::copy_options::none, error);
        if (!error)
            return;
        if (error != std::errc::file_exists)
            throw std::system_error(error, "keeping " + path.string() + " as " + kept.string());
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists), "no free name beside " + path.string());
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

// Moves every non-blank inline prompt into its prompt file and answers
// whether the file should be saved now: when at least one prompt reached its
// file. A prompt that reached no file stays in the record, so the save (and
// every later one) writes it back inline and the next load tries again.
// Blank inline prompts are dropped; they hold nothing worth a write.
bool move_inline_prompts(Settings& settings)
{
    bool moved_any = false;
    std::optional<std::filesystem::path> folder;
    bool folder_failed = false;
    for (auto& profile : settings.profiles) {
        if (!profile.system_prompt)
            continue;
        if (unicode::is_blank(*profile.system_prompt)) {
            profile.system_prompt.reset();
            continue;
        }
        if (!folder && !folder_failed) {
            try {
                folder = prompts_dir();
            } catch (std::exception const&) {
                folder_failed = true;
            }
        }
        if (folder && move_prompt(*folder, profile, *profile.system_prompt) == PromptMove::Moved) {
            profile.system_prompt.reset();
            moved_any = true;
        }
    }
    return moved_any;
}

}

std::filesystem::path settings_path()
{
    return data_folder() / "settings.json";
}

Settings load_settings()
{
    auto path = settings_path();
    if (!is_present(path))
        return Settings::defaults();

    auto settings = read_settings_file(path);
    if (move_inline_prompts(settings)) {
        // The moved prompts are safe in their files either way; a failed save
        // only means the next load finds them there and tries the save again.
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
        if (is_present(path)) {
            try {
                read_settings_file(path);
            } catch (Error const&) {
                keep_unreadable(path);
            }
        }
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
