#pragma once

#include <filesystem>

namespace orvalt::inline core {

// The path of `orvalt.db` in the data folder `<home>/.orvalt` (home from
// HOME, else USERPROFILE; a value that is empty or not UTF-8 counts as
// unset). Creates the data folder with its parents; the first successful
// call of the process restricts it to the user (mode 0700). Throws Error
// "HOME directory non trovata" without a home, or the operating system's
// text when the folder cannot be made. The file itself is not made.
std::filesystem::path db_path();

// The data folder itself (the parent of db_path()), with the same effects.
std::filesystem::path data_folder();

}
