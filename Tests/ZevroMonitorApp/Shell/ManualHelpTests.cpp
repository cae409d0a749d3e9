/*
 * Checks how ManualHelp finds the local manual page. candidateURLs lists the page under the
 * bundle, the working folder and an optional source tree, with repeats dropped. resolve takes the
 * first candidate that is a non-empty regular file and not under a folder others may write, and
 * tags where it came from. report prints either three lines with status 0, or one error line with
 * status 3.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Shell/ManualHelp.h"

using namespace zevro;
using testing_support::writeFileText;
namespace fs = std::filesystem;

namespace {

class ManualHelpTest : public testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-manual"};
    fs::path bundle = folder.path() / "Resources";
    fs::path work = folder.path() / "work";
    fs::path source = folder.path() / "source";
    fs::path bundlePage = bundle / "Manual" / "index.html";
    fs::path workPage = work / "docs" / "manual" / "site" / "index.html";
    fs::path sourcePage = source / "docs" / "manual" / "site" / "index.html";

    ManualHelpTest() {
        // Others' write permission is cleared on the fixture root so that only a folder a test
        // opens on purpose can make a page refused.
        fs::permissions(folder.path(), fs::perms::others_write, fs::perm_options::remove);
        for (const fs::path& p : {bundle, work, source}) fs::create_directories(p);
    }
};

TEST_F(ManualHelpTest, CandidatesInOrderWithoutRepeats) {
    // The order is bundle, then working folder, then source tree.
    EXPECT_EQ(ManualHelp::candidateURLs(bundle, work, source),
              (std::vector<fs::path>{bundlePage, workPage, sourcePage}));
    EXPECT_EQ(ManualHelp::candidateURLs(bundle, work, std::nullopt), (std::vector<fs::path>{bundlePage, workPage}));
    // Started from the source tree: its page is listed once.
    EXPECT_EQ(ManualHelp::candidateURLs(bundle, work, work / "."), (std::vector<fs::path>{bundlePage, workPage}));
}

TEST_F(ManualHelpTest, TakesTheFirstNonEmptyRegularFile) {
    // Nothing exists yet, so Missing carries every candidate that was tried, in order.
    EXPECT_EQ(ManualHelp::resolve(bundle, work, source),
              ManualHelp::Resolution(ManualHelp::Missing{{bundlePage, workPage, sourcePage}}));

    // A folder and an empty file are both skipped, so the source page wins with Origin checkout.
    fs::create_directories(bundlePage);  // a folder named index.html
    writeFileText(workPage, "");          // an empty page
    writeFileText(sourcePage, "<html>");
    EXPECT_EQ(ManualHelp::resolve(bundle, work, source),
              ManualHelp::Resolution(ManualHelp::Manual{sourcePage, ManualHelp::Origin::checkout}));

    writeFileText(workPage, "<html>");
    EXPECT_EQ(ManualHelp::resolve(bundle, work, source),
              ManualHelp::Resolution(ManualHelp::Manual{workPage, ManualHelp::Origin::checkout}));

    // Once the bundle page is a real file it comes first, and its origin becomes bundle.
    fs::remove(bundlePage);
    writeFileText(bundlePage, "<html>");
    EXPECT_EQ(ManualHelp::resolve(bundle, work, source),
              ManualHelp::Resolution(ManualHelp::Manual{bundlePage, ManualHelp::Origin::bundle}));
}

TEST_F(ManualHelpTest, APageUnderAFolderOthersMayWriteIsNotTaken) {
    writeFileText(workPage, "<html>");
    // Others may now write an ancestor of the working page, so resolve refuses it, and with no
    // source tree the result is Missing.
    fs::permissions(work / "docs" / "manual", fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(std::holds_alternative<ManualHelp::Missing>(ManualHelp::resolve(bundle, work, std::nullopt)));
}

TEST_F(ManualHelpTest, TheProbePrintsThreeLinesOrOneErrorLine) {
    std::ostringstream out;
    std::ostringstream err;
    const fs::path spaced = folder.path() / "My Manual" / "index.html";
    EXPECT_EQ(ManualHelp::report(ManualHelp::Manual{spaced, ManualHelp::Origin::checkout}, out, err), 0);
    // The space is percent-encoded only in the URL ("My Manual" becomes "My%20Manual"); the path
    // line keeps it raw.
    EXPECT_EQ(out.str(), "manual-path: " + spaced.string() + "\nmanual-url: file://" + folder.path().string() +
                             "/My%20Manual/index.html\nmanual-source: checkout\n");
    EXPECT_TRUE(err.str().empty());

    out.str("");
    // Missing gives status 3 and writes nothing to out; the tried paths are joined by ", " on one
    // error line.
    EXPECT_EQ(ManualHelp::report(ManualHelp::Missing{{bundlePage, workPage}}, out, err), 3);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(err.str(),
              "ERROR: no local manual found (tried: " + bundlePage.string() + ", " + workPage.string() + ")\n");
}

}  // namespace
