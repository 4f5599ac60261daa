#pragma once

// The user's settings: the record, its three JSON forms and the file
// `settings.json` in the data folder. Nothing is cached; every call reads or
// writes the file anew, on whichever thread calls it (the calls block).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/json_text.hpp"

namespace orvalt::settings {

// The context service on the local machine, port 7151, path "/".
inline constexpr std::string_view DEFAULT_VELTIS_URL = "https://localhost:7151/";
inline constexpr std::uint64_t DEFAULT_VELTIS_TIMEOUT_SECS = 3;

// The model ids passed to the agent for the aliases opus and fable.
struct ModelIds {
    std::string opus { "claude-opus-4-8" };
    std::string fable { "claude-fable-5" };

    bool operator==(ModelIds const&) const = default;
};

ModelIds default_model_ids();

struct Profile {
    std::string label;
    std::string binary;
    std::optional<std::string> config_dir; // CLAUDE_CONFIG_DIR of runs and usage probes
    std::optional<std::string> language;
    // A legacy inline prompt: read from old files and moved into the
    // profile's prompt file by load_settings(). Written back (and answered)
    // only while that move has not succeeded, so its only copy survives.
    std::optional<std::string> system_prompt;

    bool operator==(Profile const&) const = default;
};

struct Settings {
    std::vector<Profile> profiles;
    std::optional<std::string> db_path; // kept and written back; carries no meaning
    bool notifications_enabled { false };
    std::uint64_t default_profile_index { 0 }; // may point past the end of profiles
    std::optional<std::string> export_dir;
    bool diff_always_open { false };
    std::optional<std::string> last_working_dir;
    bool veltis_enabled { false };
    std::string veltis_url { DEFAULT_VELTIS_URL };
    std::uint64_t veltis_timeout_secs { DEFAULT_VELTIS_TIMEOUT_SECS };
    ModelIds models;

    // The record read from {"profiles":[]}.
    static Settings defaults();

    // Reads a JSON value by the settings' reading rules. Throws Error whose
    // text is the reader's message ("missing field `profiles`", ...).
    static Settings from_json(json::Value const&);
    // Reads the text of settings.json: the reading rules plus the text's own
    // (one object, only " \t\r\n" after it, no byte-order mark, no repeated
    // key). Throws Error "parsing settings.json" with the reader's message as
    // its cause.
    static Settings from_file_text(std::string_view);

    // Keys in declared order; a profile's `systemPrompt` only when it holds
    // one (a legacy prompt still waiting for its file).
    json::Ordered to_json_value() const;
    std::string to_json() const;      // compact: the answer of get_settings
    std::string to_file_text() const; // indented, no final line break

    bool operator==(Settings const&) const = default;
};

// `settings.json` in the data folder (which db_path() creates).
// Throws the data folder's error.
std::filesystem::path settings_path();

// The settings file, or Settings::defaults() when there is none (nothing is
// written then). Moves legacy inline prompts into their prompt files and,
// when one got there, saves the settings without it; a prompt that reached
// no file stays in the record and in the file. Throws Error
// "lettura settings: {path}" when the file cannot be read or is not UTF-8,
// "parsing {path}: {reason}" when it does not read as settings (the reason
// names the first bad value, as the reader's messages do).
Settings load_settings();

// load_settings(), or the defaults when the file cannot be read: for work
// that goes on without the user's settings rather than fail.
Settings load_settings_or_defaults();

// Replaces settings.json as a whole (through a temporary file in the same
// folder, so a failed save leaves the old file). A file there that
// load_settings() cannot read is first kept beside it as
// "settings.json.unreadable-{UTC time}", so nothing the user wrote is lost;
// when it cannot be kept, nothing is replaced. Throws Error
// "scrittura settings: {path}".
void save_settings(Settings const&);

// load_settings(); when there are no profiles and the agent program is
// found, adds the profile "claude" for it and saves. Throws the load's or
// the save's error.
Settings load_settings_with_default_profile();

}
