/*
 * Tests how attached files are copied into a project's .orvaltdocs folder and how hand-off notes
 * are listed and read back from it. Commands run through the dispatcher against real files in the
 * fixture's temporary home, and the tests then look at the disk as well as the answer. Much of
 * this is about links: neither the documents folder nor an entry read from it may be one, while a
 * copy's source and the working folder may. Failures must leave no temporary file behind, so
 * folder contents are compared as whole lists. Error numbers in the expected texts are those of
 * Linux.
 */
#include "dispatch_fixture.hpp"

#include <sys/stat.h>

#include "docs_folder.hpp"

using namespace testkit;
using testing::ElementsAre;

namespace {

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The names in a folder, hidden ones included.
std::vector<std::string> entries(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified, so the names are sorted to allow
    // comparison with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(DocsFolder, StoredNamesAreCleanShortAndNeverEmpty)
{
    struct Case {
        std::string name;
        std::string stored;
    };
    Case const cases[] = {
        { "report.pdf", "report.pdf" },
        { "__init__.py", "init__.py" },
        { "what?*.txt", "what__.txt" },
        { "a\"b:c<d>e\\f|g", "a_b_c_d_e_f_g" },
        { "tab\there\x01\x1f", "tab_here" },
        { " spaced \x7f", " spaced \x7f" },
        { "_?*_", "attachment" },
        { "", "attachment" },
        { "ünïcødé.md", "ünïcødé.md" },
        { std::string(250, 'a'), std::string(200, 'a') },
        { std::string(199, 'a') + "_.txt", std::string(199, 'a') + "_" },
        // Two-byte letters: 200 characters would be 400 bytes; Linux takes 255.
        { repeat("é", 210), repeat("é", 127) },
        { "a" + repeat("€", 120), "a" + repeat("€", 84) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = commands::docs::stored_name(c.name);
        EXPECT_EQ(stored, c.stored);
        // Checked for every case in bytes, since a name within the character limit can still be
        // too long for the file system.
        EXPECT_LE(stored.size(), commands::docs::MAX_NAME_BYTES);
    }
}

TEST(DocsFolder, CopyStoresTheFileUnderItsCleanNameAndCreatesTheFolders)
{
    Fixture f;
    auto root = f.home.path();
    write_file(root / "in" / "__what?.txt", "first");
    // Neither level exists yet, so the copy has to create both of them as well as the documents
    // folder.
    auto working = root / "new" / "project";

    // The two leading underscores go and the question mark becomes one, giving "what_.txt". The
    // answer is this stored name, which the caller needs to find the file again.
    auto name = f.ok("copy_to_orvaltdocs", { { "src", (root / "in" / "__what?.txt").string() }, { "workingDir", working.string() } });
    EXPECT_EQ(name, "what_.txt");
    EXPECT_EQ(read_file(working / ".orvaltdocs" / "what_.txt"), "first");
    // Compared exactly, so the copy is readable and writable by its owner and nobody else,
    // whatever the source allowed.
    EXPECT_EQ(std::filesystem::status(working / ".orvaltdocs" / "what_.txt").permissions(), std::filesystem::perms(0600));

    // The same name from another folder replaces the first copy.
    write_file(root / "other" / "what?.txt", "second");
    EXPECT_EQ(f.ok("copy_to_orvaltdocs", { { "src", (root / "other" / "what?.txt").string() }, { "workingDir", working.string() } }), "what_.txt");
    EXPECT_EQ(read_file(working / ".orvaltdocs" / "what_.txt"), "second");

    // A link is stored under its target's name.
    write_file(root / "in" / "target.md", "linked");
    std::filesystem::create_symlink(root / "in" / "target.md", root / "in" / "alias");
    EXPECT_EQ(f.ok("copy_to_orvaltdocs", { { "src", (root / "in" / "alias").string() }, { "workingDir", working.string() } }), "target.md");

    // The stored name reads back as a hand-off would.
    EXPECT_EQ(f.ok("read_handoff", { { "workingDir", working.string() }, { "filename", "what_.txt" } }), "second");
    // Three copies but two names, since the second replaced the first; a leftover temporary file
    // would show up here as well.
    EXPECT_THAT(entries(working / ".orvaltdocs"), ElementsAre("target.md", "what_.txt"));

    // Only the documents folder itself must not be a link: a working folder
    // reached through one is used as it stands.
    std::filesystem::create_symlink(working, root / "project-link");
    EXPECT_EQ(f.ok("copy_to_orvaltdocs", { { "src", (root / "in" / "target.md").string() }, { "workingDir", (root / "project-link").string() } }),
        "target.md");
    // Empty although two files are there, because neither name has the form of a hand-off.
    // Reading, in contrast, accepts any valid name.
    EXPECT_EQ(f.ok("list_handoffs", { { "workingDir", (root / "project-link").string() } }), json::Value::array());
    EXPECT_THAT(entries(working / ".orvaltdocs"), ElementsAre("target.md", "what_.txt"));
}

TEST(DocsFolder, ADocumentsFolderThatIsALinkIsNeitherWrittenListedNorRead)
{
    Fixture f;
    auto root = f.home.path();
    auto outside = root / "outside";
    write_file(outside / "secret.txt", "the user's own");
    write_file(outside / "tirvex-handoff-planted.md", "planted text");
    write_file(root / "attach.txt", "attached");
    struct Case {
        char const* what;
        std::filesystem::path target;
    };
    // A relative target is resolved from the folder that holds the link, so "../outside" in
    // root/work1 leads to root/outside. The cases cover targets that exist, that are missing and
    // that never resolve, because the refusal must not depend on what the link points to.
    Case const cases[] = {
        { "a link to a folder elsewhere", outside },
        { "a relative link", "../outside" },
        { "a link to a file", outside / "secret.txt" },
        // Nothing may come into being where it points.
        { "a dangling link", root / "nowhere" },
        { "a link to itself", ".orvaltdocs" },
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh working folder, work0 to work4, so no link is left over from the
        // case before.
        auto working = root / ("work" + std::to_string(index++));
        std::filesystem::create_directories(working);
        std::filesystem::create_symlink(c.target, working / ".orvaltdocs");
        auto dir = working.string();

        EXPECT_EQ(f.error("copy_to_orvaltdocs", { { "src", (root / "attach.txt").string() }, { "workingDir", dir } }), "the documents folder is a link");
        // Listing treats a linked folder like an absent one and answers an empty list, where
        // copying and reading answer an error.
        EXPECT_EQ(f.ok("list_handoffs", { { "workingDir", dir } }), json::Value::array());
        for (auto const* name : { "tirvex-handoff-planted.md", "secret.txt" })
            EXPECT_EQ(f.error("read_handoff", { { "workingDir", dir }, { "filename", name } }), "the documents folder is a link");

        // The link must survive: replacing it with a real folder would also make the copy succeed,
        // but would change what the user set up.
        EXPECT_TRUE(std::filesystem::is_symlink(working / ".orvaltdocs"));
        EXPECT_THAT(entries(working), ElementsAre(".orvaltdocs"));
        EXPECT_THAT(entries(outside), ElementsAre("secret.txt", "tirvex-handoff-planted.md"));
        // Uses the status of the entry itself, so even a new link at this place would be noticed.
        // Creating folders through the dangling link would have made it.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root / "nowhere")));
    }
}

TEST(DocsFolder, AnEntryThatIsALinkIsNeitherListedNorRead)
{
    Fixture f;
    auto root = f.home.path();
    auto working = root / "work";
    auto docs = working / ".orvaltdocs";
    write_file(root / "outside" / "secret.md", "the user's own");
    write_file(docs / "tirvex-handoff-real.md", "real");
    struct Case {
        std::string name;
        std::filesystem::path target;
    };
    // Being inside the folder does not help: the link to its neighbour tirvex-handoff-real.md is
    // refused like those leading out. The last name is not a hand-off and could never be listed,
    // so it tests reading alone.
    Case const cases[] = {
        { "tirvex-handoff-passwd.md", "/etc/passwd" },
        { "tirvex-handoff-secret.md", root / "outside" / "secret.md" },
        { "tirvex-handoff-relative.md", "../../outside/secret.md" },
        { "tirvex-handoff-folder.md", root / "outside" },
        { "tirvex-handoff-dangling.md", root / "nowhere.md" },
        { "tirvex-handoff-sibling.md", "tirvex-handoff-real.md" },
        { "notes.txt", root / "outside" / "secret.md" },
    };
    for (auto const& c : cases)
        std::filesystem::create_symlink(c.target, docs / c.name);

    // Six of the links have valid hand-off names, so they are left out for being links and not for
    // their names.
    EXPECT_EQ(f.ok("list_handoffs", { { "workingDir", working.string() } }), json::Value({ "tirvex-handoff-real.md" }));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = f.call("read_handoff", { { "workingDir", working.string() }, { "filename", c.name } });
        EXPECT_FALSE(answer.ok);
        // The same text whether the target is a file, a folder or missing, so the answer reveals
        // nothing about it.
        EXPECT_EQ(answer.text, "Too many levels of symbolic links (os error 40)");
    }
    EXPECT_EQ(f.ok("read_handoff", { { "workingDir", working.string() }, { "filename", "tirvex-handoff-real.md" } }), "real");
    EXPECT_EQ(read_file(root / "outside" / "secret.md"), "the user's own");
}

TEST(DocsFolder, CopyReplacesAPlantedLinkAndKeepsASelfCopy)
{
    Fixture f;
    auto root = f.home.path();
    auto docs = root / "work" / ".orvaltdocs";
    std::filesystem::create_directories(docs);
    write_file(root / "outside.txt", "must stay");
    // The link stands exactly where the copy will be stored; opening that name for writing would
    // follow it and overwrite outside.txt.
    std::filesystem::create_symlink(root / "outside.txt", docs / "notes.txt");
    write_file(root / "notes.txt", "attached");

    EXPECT_EQ(f.ok("copy_to_orvaltdocs", { { "src", (root / "notes.txt").string() }, { "workingDir", (root / "work").string() } }), "notes.txt");
    // The entry itself is replaced by a regular file, which leaves the former target untouched.
    EXPECT_FALSE(std::filesystem::is_symlink(docs / "notes.txt"));
    EXPECT_EQ(read_file(docs / "notes.txt"), "attached");
    EXPECT_EQ(read_file(root / "outside.txt"), "must stay");

    // A file of the folder copied onto itself keeps its content.
    EXPECT_EQ(f.ok("copy_to_orvaltdocs", { { "src", (docs / "notes.txt").string() }, { "workingDir", (root / "work").string() } }), "notes.txt");
    // Source and destination are one file here. Emptying the destination before reading the source
    // would lose the content.
    EXPECT_EQ(read_file(docs / "notes.txt"), "attached");
    EXPECT_THAT(entries(docs), ElementsAre("notes.txt"));
}

TEST(DocsFolder, FailedCopiesAnswerTheirTextsAndLeaveNoPartialFile)
{
    Fixture f;
    auto root = f.home.path();
    auto working = root / "work";
    // An empty folder argument stands for root/work. The helper goes through the fixture's error
    // call, so a copy that unexpectedly succeeds fails the test too.
    auto copy = [&](std::string src, std::string const& dir = {}) {
        return f.error("copy_to_orvaltdocs", { { "src", src }, { "workingDir", dir.empty() ? working.string() : dir } });
    };
    write_file(root / "a.txt", "a");

    EXPECT_EQ(copy((root / "missing.txt").string()), "file not found or not accessible");
    EXPECT_EQ(copy(""), "file not found or not accessible");
    // The length is given because a plain literal would end at the null byte. The part before it
    // names an existing file, so a check that stopped there would wrongly accept the path.
    EXPECT_EQ(copy((root / "a.txt").string() + std::string("\0.exe", 5)), "file not found or not accessible");
    EXPECT_EQ(copy((root / "a.txt").string(), working.string() + std::string("\0x", 2)), "file not found or not accessible");
    // None of the four failures got as far as creating the working folder: both paths are checked
    // before anything is made.
    EXPECT_FALSE(std::filesystem::exists(working));
    // The root folder exists, so it passes the access check, but it has no last part to build a
    // stored name from.
    EXPECT_EQ(copy("/"), "invalid file name");

    // A folder passes the first step: the documents folder is made, then the copy fails.
    std::filesystem::create_directories(root / "folder");
    EXPECT_EQ(copy((root / "folder").string()), "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(working / ".orvaltdocs"));

    // A folder standing under the stored name: the rename fails, and neither a
    // temporary file nor a partial copy stays behind.
    std::filesystem::create_directories(working / ".orvaltdocs" / "a.txt" / "inside");
    EXPECT_EQ(copy((root / "a.txt").string()), "Is a directory (os error 21)");
    // Only the obstructing folder is left, so the temporary file was removed after the failed
    // rename.
    EXPECT_THAT(entries(working / ".orvaltdocs"), ElementsAre("a.txt"));

    // A regular file where the documents folder must be.
    write_file(root / "blocked" / ".orvaltdocs", "x");
    // The pattern must match the whole text but leaves the number open; what matters is that a
    // system error is reported in the usual form.
    EXPECT_THAT(copy((root / "a.txt").string(), (root / "blocked").string()), testing::MatchesRegex(R"(.+ \(os error [0-9]+\))"));

    EXPECT_THAT(f.error("copy_to_orvaltdocs", { { "src", "x" } }),
        testing::StartsWith("invalid args `workingDir` for command `copy_to_orvaltdocs`: command copy_to_orvaltdocs missing required key workingDir"));
    EXPECT_THAT(f.error("copy_to_orvaltdocs", { { "workingDir", "x" }, { "src", 1 } }),
        testing::StartsWith("invalid args `src` for command `copy_to_orvaltdocs`: invalid type"));
}

TEST(DocsFolder, HandoffsAreListedInByteOrderWithoutCreatingTheFolder)
{
    Fixture f;
    auto working = f.home.path() / "work";
    EXPECT_EQ(f.ok("list_handoffs", { { "workingDir", working.string() } }), json::Value::array());
    // Listing only looks: asking about a project that does not exist must not bring its folder
    // into being.
    EXPECT_FALSE(std::filesystem::exists(working));

    auto docs = working / ".orvaltdocs";
    // A name needs the exact prefix "tirvex-handoff-" and the exact ending ".md", both
    // case-sensitive; "tirvex-handoff.md" fails for want of the last hyphen. The name with the
    // byte FF is not valid UTF-8, yet it is still listed.
    for (std::string name : { "tirvex-handoff-b.md", "tirvex-handoff-A.md", "tirvex-handoff-é.md", "tirvex-handoff-\xff.md",
             "Tirvex-handoff-x.md", "tirvex-handoff-x.MD", "tirvex-handoff-x.txt", "notes.md", "tirvex-handoff.md", "tirvex-handoff-Z.md" })
        write_file(docs / name, "x");
    // Listing goes by name and leaves out links, but it does not leave out folders.
    std::filesystem::create_directories(docs / "tirvex-handoff-dir.md");

    // Byte order puts capitals before small letters: A is 41, Z is 5A, b is 62, d is 64 in hex,
    // and é starts with C3. The invalid byte FF comes last and is shown as the replacement
    // character, since JSON text has to be valid UTF-8.
    EXPECT_EQ(f.ok("list_handoffs", { { "workingDir", working.string() } }),
        json::Value({ "tirvex-handoff-A.md", "tirvex-handoff-Z.md", "tirvex-handoff-b.md", "tirvex-handoff-dir.md", "tirvex-handoff-é.md",
            "tirvex-handoff-\xEF\xBF\xBD.md" }));
    // A null byte in the folder gives an empty list here, while read_handoff answers an error for
    // the same input.
    EXPECT_EQ(f.ok("list_handoffs", { { "workingDir", working.string() + std::string("\0", 1) } }), json::Value::array());
    EXPECT_THAT(f.error("list_handoffs", { { "workingDir", nullptr } }), testing::StartsWith("invalid args `workingDir` for command `list_handoffs`"));
}

TEST(DocsFolder, ReadHandoffAnswersTheTextAsItStands)
{
    Fixture f;
    auto working = f.home.path() / "work";
    // Uses the plain call, which expects neither success nor failure, because this test reads both
    // kinds of answer.
    auto read = [&](std::string name) { return f.call("read_handoff", { { "workingDir", working.string() }, { "filename", name } }); };

    EXPECT_EQ(read("tirvex-handoff-1.md").text, "No such file or directory (os error 2)");

    auto docs = working / ".orvaltdocs";
    // The byte order mark, the CRLF and the null byte must all come back unchanged. The explicit
    // length keeps what follows the null.
    std::string text = std::string("\xEF\xBB\xBF# Hand-off\r\nwith a \0 inside\n", 30);
    write_file(docs / "tirvex-handoff-1.md", text);
    write_file(docs / "plain.txt", "any file");
    auto answer = read("tirvex-handoff-1.md");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(parse(answer.text), text);
    EXPECT_EQ(parse(read("plain.txt").text), "any file");

    // Separators of either kind, a null byte and two dots in a row are refused, even in the
    // harmless "a..md". The last case would name the existing plain.txt if it were cut at the
    // null.
    for (std::string const& bad : std::vector<std::string> { "a/b", "../secret", "a\\b", "..", "a..md", "x/../y", std::string("plain.txt\0", 10) }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(read(bad).text, "invalid filename");
    }

    // Each breaks UTF-8 in its own way: a byte that never occurs, an overlong form of the slash, a
    // surrogate, a value above 10FFFF, and a sequence that ends too early. The text is refused as
    // a whole, not repaired as names are in the listing.
    for (std::string bytes : { "\xff", "ok \xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "cut \xE2\x82" }) {
        write_file(docs / "bad.md", bytes);
        EXPECT_EQ(read("bad.md").text, "stream did not contain valid UTF-8");
    }
    EXPECT_EQ(read("missing.md").text, "No such file or directory (os error 2)");
    std::filesystem::create_directories(docs / "sub");
    EXPECT_EQ(read("sub").text, "Is a directory (os error 21)");
    // An empty name passes the name check and leads to the documents folder itself, hence the
    // folder error.
    EXPECT_EQ(read("").text, "Is a directory (os error 21)");
    // Neither waits for a writer nor reads without end.
    ASSERT_EQ(::mkfifo((docs / "fifo.md").c_str(), 0600), 0);
    EXPECT_EQ(read("fifo.md").text, "Invalid argument (os error 22)");
    // 16 MiB and one byte, 16777217 in all, is already too large.
    write_file(docs / "huge.md", std::string(std::size_t { 16 } * 1024 * 1024 + 1, 'x'));
    EXPECT_EQ(read("huge.md").text, "File too large (os error 27)");
    EXPECT_EQ(f.error("read_handoff", { { "workingDir", working.string() + std::string("\0", 1) }, { "filename", "plain.txt" } }),
        "invalid working folder");
    EXPECT_THAT(f.error("read_handoff", { { "filename", "x" } }), testing::StartsWith("invalid args `workingDir` for command `read_handoff`"));
    EXPECT_THAT(f.error("read_handoff", { { "workingDir", "w" } }), testing::StartsWith("invalid args `filename` for command `read_handoff`"));
}
