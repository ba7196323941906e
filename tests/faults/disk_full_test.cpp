// START on a database whose disk fills up during the certificate rewrite: a small tmpfs
// that holds the database with room for the first two steps and not for the rewrite. The
// UPDATE fails, and so may the rollback (here the engine's rollback gets through; the faulty
// client library makes it fail in client_faults_test.cpp). Whatever ends that transaction
// later, not one text of it may be committed.

#include "fault_support.h"

namespace molk::test {
namespace {

namespace fs = std::filesystem;

enum class Then { FreeSpaceAndStart, StartStillFull, FreeSpaceAndCloseWindow };

const char* nameOf(Then then) {
    switch (then) {
    case Then::FreeSpaceAndStart:
        return "FreeSpaceAndStart";
    case Then::StartStillFull:
        return "StartStillFull";
    case Then::FreeSpaceAndCloseWindow:
        return "FreeSpaceAndCloseWindow";
    }
    return "?";
}

void PrintTo(Then then, std::ostream* os) {
    *os << nameOf(then);
}

class DiskFull : public WindowTest, public ::testing::WithParamInterface<Then> {
protected:
    void TearDown() override {
        WindowTest::TearDown();
        if (!mountPoint_.empty())
            runCommand({"umount", "-l", mountPoint_.string()});
    }

    // A tmpfs of `bytes`; false when this machine does not let the tests mount one.
    bool mount(const fs::path& dir, std::uintmax_t bytes, std::string& why) {
        fs::create_directories(dir);
        const CommandResult mounted = runCommand(
            {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "tmpfs", dir.string()});
        if (mounted.exitCode != 0) {
            why = mounted.output;
            return false;
        }
        mountPoint_ = dir;
        return true;
    }

    void resize(std::uintmax_t bytes) {
        const CommandResult resized = runCommand(
            {"mount", "-o", "remount,size=" + std::to_string(bytes), "tmpfs", mountPoint_.string()});
        ASSERT_EQ(resized.exitCode, 0) << resized.output;
    }

    fs::path mountPoint_;
};

std::string textsHoldingSeparators(const std::string& database) {
    return column(database, "SELECT COUNT(*) FROM DNewOchrOs WHERE ParamOchr CONTAINING '#'").at(0);
}

TEST_P(DiskFull, NoTextOfTheFailedRewriteIsEverCommitted) {
    const fs::path original = freshSampleDb("disk-full");
    fillCertificates(original, 30000);
    const std::string all = textsHoldingSeparators(original.string());
    // Room for the statement table and the columns, not for 30,000 rewritten texts.
    const std::uintmax_t full = fs::file_size(original) + 256 * 1024;
    std::string why;
    if (!mount(tempDir() / "disk", full, why))
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << why;
    const fs::path db = mountPoint_ / "molk.fdb";
    fs::copy_file(original, db);
    const std::string database = db.string();

    makeWindowFor(database);
    pressStart();
    ASSERT_FALSE(boxes.empty());
    // Whether the rollback failed too (the default report alone) or not (the step's box and
    // the run's) is the engine's affair; either way nothing of the rewrite may stay.
    RecordProperty("failed run", describe(boxes));
    EXPECT_NE(describe(boxes).find("I/O error"), std::string::npos) << describe(boxes);
    EXPECT_EQ(textsHoldingSeparators(database), all);

    boxes.clear();
    switch (GetParam()) {
    case Then::FreeSpaceAndStart:
        resize(full * 4);
        break;
    case Then::StartStillFull:
        break;
    case Then::FreeSpaceAndCloseWindow:
        resize(full * 4);
        window.reset();
        EXPECT_EQ(textsHoldingSeparators(database), all);
        makeWindowFor(database);
        break;
    }
    pressStart();
    // Not "1 użytkownik(ów)": the tool's own dead attachment is gone.
    ASSERT_EQ(boxes.size(), 1u) << describe(boxes);
    EXPECT_EQ(boxes[0].text, kNoChangeText);
    EXPECT_EQ(textsHoldingSeparators(database), all);
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFull,
                         ::testing::Values(Then::FreeSpaceAndStart, Then::StartStillFull,
                                           Then::FreeSpaceAndCloseWindow),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

} // namespace
} // namespace molk::test
