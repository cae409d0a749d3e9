/*
 * Tests UserDefaults stores kept in a temporary folder. It covers the JSON round trip of each
 * value kind, owner-only file permissions, the conversions made by typed getters, suite and path
 * naming, and sharing of one domain by several stores. It also tests the persistent-domain calls
 * and the handling of unreadable, undecodable, deeply nested or broken UTF-8 files. The Defaults
 * fixture gives each test a fresh folder and captures system log lines, so tests can count the
 * messages a store emits. Several cases run in forked children so permission and descriptor limits
 * stay confined to them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/Paths/Paths.h"
#include "DomainFile.h"
#include "Support/ChildProcess.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
namespace fs = std::filesystem;
using namespace zevro::testing_support;

namespace {

void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The directory is created first so nested test paths can be written directly.
    std::ofstream(p, std::ios::binary) << text;
}

// folder is declared before root because root is a reference to folder.path() and must bind after
// folder is built.
class Defaults : public ::testing::Test {
protected:
    std::size_t logLineCount() const { return log.lines().size(); }
    zevro::testing_support::TemporaryFolder folder{"zevro-defaults"};
    const fs::path& root = folder.path();
    ScopedSystemLogCapture log;
};

// -9007199254740993 lies beyond 2^53 and cannot be held exactly in a double, so it survives only
// if integers are stored as integers. NaN and -infinity have no plain JSON number form.
DefaultsDictionary everyKind() {
    return DefaultsDictionary{
        {"bool", true},
        {"integer", std::int64_t{-9007199254740993}},
        {"double", 0.1},
        {"wholeDouble", 2.0},
        {"float", -15.5f},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"inf", -std::numeric_limits<double>::infinity()},
        {"string", "Solo · Mute — →"},
        {"data", Bytes{0, 1, 2, 255}},
        {"emptyData", Bytes{}},
        {"array", DefaultsArray{1, "two", 3.5, Bytes{7}}},
        {"dictionary", DefaultsDictionary{{"a", 1}, {"nested", DefaultsDictionary{{"b", false}}}}},
        // Dictionaries shaped like the file form's wrappers must come back as dictionaries.
        {"lookalike", DefaultsDictionary{{"$data", "AAEC"}}},
        {"lookalike2", DefaultsDictionary{{"$dict", DefaultsDictionary{}}}},
    };
}

// NaN never equals itself, so NaN entries are compared by kind and isnan instead of by ==.
void expectSameValues(const DefaultsDictionary& expected, const DefaultsDictionary& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        auto it = actual.find(key);
        ASSERT_NE(it, actual.end());
        if (value.isReal() && std::isnan(*value.asReal())) {
            ASSERT_TRUE(it->second.isReal());
            EXPECT_TRUE(std::isnan(*it->second.asReal()));
        } else {
            EXPECT_EQ(value, it->second);
        }
    }
}

}  // namespace

TEST_F(Defaults, EveryValueKindSurvivesTheFile) {
    const DefaultsDictionary values = everyKind();
    {
        UserDefaults store("roundtrip", root);
        for (const auto& [key, value] : values) store.set(key, value);
        // synchronize returns true once the file is written; the closing brace then destroys the
        // store before the file is reopened.
        EXPECT_TRUE(store.synchronize());
    }
    ASSERT_TRUE(fs::exists(root / "roundtrip.json"));
    UserDefaults reopened("roundtrip", root);
    expectSameValues(values, reopened.dictionaryRepresentation());
    // Whole and real numbers stay apart.
    EXPECT_TRUE(reopened.object("wholeDouble")->isReal());
    EXPECT_TRUE(reopened.object("integer")->isInteger());
    // A clean round trip must log nothing.
    EXPECT_EQ(logLineCount(), 0u);
}

TEST_F(Defaults, PreferenceFilesAreReadableByTheirOwnerOnly) {
    writeText(root / "shared.json", "{\"old\": 1}");
    // The existing file starts with every permission bit set, so a save must reset its
    // permissions, not merely keep them.
    fs::permissions(root / "shared.json", fs::perms::all, fs::perm_options::replace);
    for (const char* name : {"fresh", "shared"}) {
        SCOPED_TRACE(name);
        UserDefaults store(name, root);
        store.set("secret", "value");
        ASSERT_TRUE(store.synchronize());
        struct stat status {};
        ASSERT_EQ(::stat((root / (std::string(name) + ".json")).c_str(), &status), 0);
        // The 0777 mask strips file-type bits, leaving only permissions.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST_F(Defaults, TypedReadsConvertLikePreferenceStores) {
    UserDefaults store("typed", root);
    store.set("int", 7);
    store.set("real", 2.75);
    store.set("flag", true);
    store.set("yes", "YES");
    store.set("numberText", "12.5");
    store.set("word", "hello");
    store.set("strings", DefaultsArray{"a", "b"});
    store.set("mixed", DefaultsArray{"a", 1});
    store.set("bytes", Bytes{9});
    store.set("dict", DefaultsDictionary{{"k", "v"}});

    struct Case {
        const char* key;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
    };
    // For example, 2.75 reads as integer 2; the strings "YES" and "12.5" convert to true/1 and
    // true/12/12.5; non-numeric text, bytes and dictionaries read as false/0.
    const Case cases[] = {
        {"missing", false, 0, 0.0}, {"int", true, 7, 7.0},    {"real", true, 2, 2.75},
        {"flag", true, 1, 1.0},     {"yes", true, 1, 1.0},    {"numberText", true, 12, 12.5},
        {"word", false, 0, 0.0},    {"bytes", false, 0, 0.0}, {"dict", false, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.boolValue(c.key), c.asBool);
        EXPECT_EQ(store.integerValue(c.key), c.asInteger);
        EXPECT_DOUBLE_EQ(store.doubleValue(c.key), c.asDouble);
        EXPECT_FLOAT_EQ(store.floatValue(c.key), static_cast<float>(c.asDouble));
    }
    EXPECT_EQ(store.stringValue("word"), "hello");
    // stringValue does not turn a number into text.
    EXPECT_EQ(store.stringValue("int"), std::nullopt);
    EXPECT_EQ(store.stringArrayValue("strings"), (std::vector<std::string>{"a", "b"}));
    // An array holding a non-string gives no string array, although arrayValue still returns both
    // elements.
    EXPECT_EQ(store.stringArrayValue("mixed"), std::nullopt);
    EXPECT_EQ(store.arrayValue("mixed")->size(), 2u);
    EXPECT_EQ(store.dataValue("bytes"), Bytes{9});
    EXPECT_EQ(store.dataValue("word"), std::nullopt);
    EXPECT_EQ(store.dictionaryValue("dict")->at("k"), DefaultsValue("v"));

    store.removeObject("int");
    // Setting nullopt removes the key just as removeObject does.
    store.set("real", std::nullopt);
    EXPECT_FALSE(store.object("int"));
    EXPECT_FALSE(store.object("real"));
}

TEST_F(Defaults, SuitesAreKeptApartAndStoresOnOneFileShareValues) {
    // Standard locations are redirected under root, which is why the standard store's file lands
    // in root/config/Preferences. The application domain name is global, so it is saved here and
    // restored at the end.
    ScopedIsolatedPaths isolated(root);
    const std::string previousName = UserDefaults::applicationDomainName();
    UserDefaults::setApplicationDomainName("org.example.defaults-test");
    auto standard = UserDefaults::standard();
    UserDefaults suite("other.suite");
    UserDefaults elsewhere("other.suite", root / "isolated");
    // A name given as a file path is used as the file itself, not as a suite name.
    UserDefaults byPath((root / "by-path" / "prefs.json").string());

    standard->set("key", "standard");
    suite.set("key", "suite");
    elsewhere.set("key", "elsewhere");
    byPath.set("key", "path");

    EXPECT_EQ(standard->stringValue("key"), "standard");
    EXPECT_EQ(suite.stringValue("key"), "suite");
    EXPECT_EQ(elsewhere.stringValue("key"), "elsewhere");
    EXPECT_EQ(byPath.stringValue("key"), "path");

    // A second store on the same suite sees and shares values at once, without synchronize.
    UserDefaults sameSuite("other.suite");
    EXPECT_EQ(sameSuite.stringValue("key"), "suite");
    sameSuite.set("shared", 1);
    EXPECT_EQ(suite.integerValue("shared"), 1);

    EXPECT_TRUE(standard->synchronize());
    EXPECT_TRUE(suite.synchronize());
    EXPECT_TRUE(elsewhere.synchronize());
    EXPECT_TRUE(byPath.synchronize());
    EXPECT_EQ(standard->file(), root / "config" / "Preferences" / "org.example.defaults-test.json");
    EXPECT_TRUE(fs::exists(root / "config" / "Preferences" / "other.suite.json"));
    EXPECT_TRUE(fs::exists(root / "isolated" / "other.suite.json"));
    EXPECT_TRUE(fs::exists(root / "by-path" / "prefs.json"));
    UserDefaults::setApplicationDomainName(previousName);
}

TEST_F(Defaults, PersistentDomainsAreReadReplacedAndRemovedWhole) {
    UserDefaults store("main", root);
    store.set("own", 1);
    EXPECT_EQ(store.persistentDomain("absent"), std::nullopt);
    EXPECT_EQ(store.persistentDomain("main"), (DefaultsDictionary{{"own", 1}}));

    store.setPersistentDomain(DefaultsDictionary{{"a", "x"}, {"b", 2}}, "backup");
    // Setting the store's own domain replaces all its keys, so "own" disappears.
    store.setPersistentDomain(DefaultsDictionary{{"replaced", true}}, "main");
    EXPECT_EQ(store.object("own"), std::nullopt);
    EXPECT_TRUE(store.boolValue("replaced"));
    EXPECT_TRUE(store.synchronize());
    // The backup domain is written as its own file and reads back whole.
    EXPECT_EQ(UserDefaults("backup", root).dictionaryRepresentation(), (DefaultsDictionary{{"a", "x"}, {"b", 2}}));

    store.removePersistentDomain("backup");
    EXPECT_EQ(store.persistentDomain("backup"), std::nullopt);
    EXPECT_TRUE(store.synchronize());
    EXPECT_FALSE(fs::exists(root / "backup.json"));

    // A domain named by a path is that file.
    const fs::path isolatedFile = root / "suite-at-path";
    {
        UserDefaults isolated(isolatedFile.string());
        isolated.set("k", "v");
    }
    EXPECT_TRUE(fs::exists(isolatedFile));
    // Removing a domain named by a path deletes that file on the next synchronize.
    store.removePersistentDomain(isolatedFile.string());
    EXPECT_TRUE(store.synchronize());
    EXPECT_FALSE(fs::exists(isolatedFile));
    EXPECT_TRUE(UserDefaults(isolatedFile.string()).dictionaryRepresentation().empty());
}

TEST_F(Defaults, UnreadableFileStartsEmptyOnceLoggedAndIsKeptAside) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"truncated", "{\"a\": 1"},
        {"notAnObject", "[1, 2]"},
        {"badData", "{\"d\": {\"$data\": \"***\"}}"},
        {"nullValue", "{\"n\": null}"},
    };
    // Each file must start empty and add exactly one log line, which names the path where the
    // original was moved. After a save, reopening reads the new content and logs nothing more.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = logLineCount();
        const fs::path file = root / (std::string(c.name) + ".json");
        writeText(file, c.text);
        {
            UserDefaults store(c.name, root);
            EXPECT_TRUE(store.dictionaryRepresentation().empty());
            EXPECT_EQ(logLineCount(), before + 1);
            store.set("fresh", 1);
            EXPECT_TRUE(store.synchronize());
        }
        const fs::path aside = root / (std::string(c.name) + ".corrupt.json");
        ASSERT_TRUE(fs::exists(aside));
        EXPECT_NE(log.lines().back().find(aside.string()), std::string::npos) << log.lines().back();
        // The moved-aside copy keeps the original text unchanged.
        EXPECT_EQ(readFileText(aside), c.text);
        EXPECT_EQ(UserDefaults(c.name, root).integerValue("fresh"), 1);
        EXPECT_EQ(logLineCount(), before + 1);
    }
}

TEST_F(Defaults, UnreadableFileThatCannotBeMovedIsNeverOverwritten) {
    const fs::path file = root / "prefs.json";
    writeText(file, "not json");
    // Every name the file could be moved to is taken.
    writeText(root / "prefs.corrupt.json", "");
    // With prefs.corrupt.json and prefs.corrupt-1 to -999.json all taken, no aside name is free,
    // so synchronize fails and the original stays as it was.
    for (int n = 1; n < 1000; ++n) writeText(root / ("prefs.corrupt-" + std::to_string(n) + ".json"), "");
    {
        UserDefaults store("prefs", root);
        EXPECT_EQ(logLineCount(), 1u);
        store.set("k", 1);
        EXPECT_FALSE(store.synchronize());
    }
    EXPECT_EQ(readFileText(file), "not json");
}

TEST_F(Defaults, BrokenUtf8IsWrittenAsReplacementCharactersAndSavesGoOn) {
    UserDefaults store("utf8", root);
    // Each invalid byte becomes one U+FFFD, in values and keys alike: the two bytes here give two
    // replacement characters, and the lone byte in the key gives one.
    store.set("device", std::string("Interface \xff\xfe 2"));
    store.set(std::string("name \xc3"), 1);
    EXPECT_TRUE(store.synchronize());
    store.set("later", 2);
    // A save after one that needed replacement must still succeed.
    EXPECT_TRUE(store.synchronize());
    const auto onDisk = domainOnDisk(root / "utf8.json");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->at("device"), DefaultsValue("Interface \uFFFD\uFFFD 2"));
    EXPECT_EQ(onDisk->at("name \uFFFD"), DefaultsValue(1));
    EXPECT_EQ(onDisk->at("later"), DefaultsValue(2));
    EXPECT_EQ(logLineCount(), 0u);
}

// Each case runs in a child, so permissions apply to root too and the file
// descriptor limit stays there.
TEST_F(Defaults, AFileThatCannotBeReadIsKeptAndNeverWrittenOver) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    struct Case {
        const char* what;
        // prepare runs in the parent; inChild applies the restriction inside the child and returns
        // false when it cannot, which turns the case into a skip.
        bool (*prepare)(const fs::path& file);
        bool (*inChild)();
    };
    const Case cases[] = {
        {"a folder at the file's path", [](const fs::path& file) { return fs::create_directories(file / "inside"); },
         [] { return true; }},
        {"no permission to read",
         [](const fs::path& file) {
             writeText(file, "{\"k\": 1}");
             return handToUnprivilegedUser(file) && ::chmod(file.c_str(), 0) == 0;
         },
         [] { return dropRootInChild(); }},
        {"no file descriptor left",
         [](const fs::path& file) {
             writeText(file, "{\"k\": 1}");
             return true;
         },
         [] { return exhaustDescriptorsInChild(); }},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder caseFolder("zevro-defaults-io");
        const fs::path file = caseFolder.path() / "prefs.json";
        ASSERT_TRUE(c.prepare(file));
        const std::string before = readFileText(file);
        // Return codes 1 to 3 tell which expectation failed inside the child.
        const ChildEnd end = runInChild([&] {
            if (!c.inChild()) return kChildCannotRun;
            ScopedSystemLogCapture childLog;
            UserDefaults store("prefs", caseFolder.path());
            if (!store.dictionaryRepresentation().empty()) return 1;
            store.set("k", 2);
            if (store.synchronize()) return 2;
            const auto lines = childLog.lines();
            // Exactly one log line is expected, and it must say the file could not be read.
            if (lines.size() != 1 || lines[0].find("could not be read") == std::string::npos) return 3;
            return 0;
        });
        if (end.exitCode == kChildCannotRun) {
            skipped += std::string(skipped.empty() ? "" : ", ") + c.what;
            continue;
        }
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(readFileText(file), before);
        // Nothing was moved aside: only an undecodable file is.
        EXPECT_EQ(std::distance(fs::directory_iterator(caseFolder.path()), fs::directory_iterator()), 1);
    }
    if (!skipped.empty()) GTEST_SKIP() << "cases not run (" << kChildCannotRunReason << "): " << skipped;
}

TEST_F(Defaults, OneFileReachedByTwoPathsIsOneDomain) {
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "linked");
    UserDefaults direct("prefs", root / "real");
    UserDefaults viaLink("prefs", root / "linked");
    // This path passes through the link and back up, and resolves to the same real/prefs.json.
    UserDefaults byPath((root / "linked" / ".." / "real" / "prefs.json").string());
    direct.set("k", 1);
    EXPECT_EQ(viaLink.integerValue("k"), 1);
    viaLink.set("k", 2);
    EXPECT_EQ(direct.integerValue("k"), 2);
    EXPECT_EQ(byPath.integerValue("k"), 2);
    EXPECT_TRUE(direct.synchronize());
    EXPECT_TRUE(viaLink.synchronize());
    EXPECT_EQ(domainOnDisk(root / "real" / "prefs.json")->at("k"), DefaultsValue(2));
    // Saving through the link leaves a regular file at the real location, not a symlink.
    EXPECT_FALSE(fs::is_symlink(root / "real" / "prefs.json"));
}

TEST_F(Defaults, DeeplyNestedFileIsSetAsideInsteadOfCrashing) {
    // Builds {"k": followed by depth openers, then 1, then depth closers}.
    const auto nested = [](int depth, const char* open, const char* close) {
        std::string text = "{\"k\": ";
        for (int i = 0; i < depth; ++i) text += open;
        text += "1";
        for (int i = 0; i < depth; ++i) text += close;
        return text + "}";
    };
    const struct {
        const char* name;
        std::string text;
        bool readable;
    } cases[] = {
        {"arrays", nested(50000, "[", "]"), false},
        {"objects", nested(50000, "{\"a\":", "}"), false},
        {"wrappers", nested(50000, "{\"$dict\":{\"a\":", "}}"), false},
        {"withinTheBound", nested(500, "[", "]"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(root / (std::string(c.name) + ".json"), c.text);
        UserDefaults store(c.name, root);
        EXPECT_EQ(store.object("k").has_value(), c.readable);
        EXPECT_EQ(fs::exists(root / (std::string(c.name) + ".corrupt.json")), !c.readable);
    }
}

TEST_F(Defaults, LoadingRemovesStaleTemporaries) {
    writeText(root / "prefs.json", "{\"k\": 1}");
    // Temporaries named after this file (a dot, the file name, a suffix) are removed on load;
    // those of other files are left in place.
    writeText(root / ".prefs.json.AbC123", "{\"k\": ");
    writeText(root / ".other.json.AbC123", "{}");
    UserDefaults store("prefs", root);
    EXPECT_EQ(store.integerValue("k"), 1);
    EXPECT_FALSE(fs::exists(root / ".prefs.json.AbC123"));
    EXPECT_TRUE(fs::exists(root / ".other.json.AbC123"));
}
