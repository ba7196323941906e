// START when the client library fails in mid-step: an exception that is not the database
// layer's, or a full disk that fails the statement and then the rollback too. Nothing of the
// failed step may be committed later, whether the next START or closing the window ends it.

#include "fault_support.h"

#include <climits>

namespace molk::test {
namespace {

// How the failed run's connection is ended.
enum class Then {
    NextStart,            // the fault is gone, START again
    NextStartStillFull,   // START again while every rollback still fails
    CloseWindow,          // the fault is gone, the window is closed; a new one runs START
    CloseWindowStillFull, // the window is closed while every rollback still fails
};

struct ClientFaultCase {
    const char* name;
    const char* entry; // where the fault strikes
    int passing;       // calls of it that pass first
    ClientFault fault;
    bool rollbackFails;
    int failingStep;
    int bar;
    // Message: the step's own box, then the run's; Error: the default report alone.
    BoxKind reportKind;
    const char* reportText;
    Then then;
    bool viaServer = false;
};

void PrintTo(const ClientFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientFaults : public WindowTest, public ::testing::WithParamInterface<ClientFaultCase> {};

TEST_P(ClientFaults, NothingOfTheFailedStepIsEverCommitted) {
    const ClientFaultCase& c = GetParam();
    if (c.viaServer)
        MOLK_REQUIRE_SERVER();
    const std::filesystem::path db = freshSampleDb(c.name);
    const Digest beforeStep = stateAfterSteps(db, c.failingStep - 1);
    const Digest updated = stateAfterSteps(db, 3);
    const std::string database = c.viaServer ? serverPath(*testServer(), db) : db.string();

    useFaultyClientLibrary();
    armClientFault(c.entry, c.passing, c.fault);
    if (c.rollbackFails)
        armClientFault("isc_rollback_transaction", 0, ClientFault::DiskFull);
    makeWindowFor(database);
    pressStart();

    // Whatever the first run showed, what the next one leaves matters too: go on to it.
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(failedRunBoxes(boxes, c.reportKind, c.reportText, c.failingStep));
    if (c.reportKind == BoxKind::Message) {
        EXPECT_FALSE(window->IBDB->Connected());
    }
    EXPECT_EQ(window->ProgressBar->Position(), c.bar);
    // The digest reads through the same client library, where no fault may strike it.
    disarmClientFaults();
    EXPECT_EQ(differences(wholeDigest(database), beforeStep), "");

    switch (c.then) {
    case Then::NextStart:
        break;
    case Then::NextStartStillFull:
        armClientFault("isc_rollback_transaction", 0, ClientFault::DiskFull);
        break;
    case Then::CloseWindow:
    case Then::CloseWindowStillFull:
        if (c.then == Then::CloseWindowStillFull)
            armClientFault("isc_rollback_transaction", 0, ClientFault::DiskFull);
        window.reset();
        disarmClientFaults();
        EXPECT_EQ(differences(wholeDigest(database), beforeStep), "");
        makeWindowFor(database);
        break;
    }
    boxes.clear();
    pressStart();
    disarmClientFaults();
    ASSERT_EQ(boxes.size(), 1u) << describe(boxes);
    if (c.failingStep == 3) {
        // The run cannot tell an unfinished rewrite from '#' texts stored since: it leaves
        // the database alone, with every text as it was.
        EXPECT_EQ(boxes[0].text, kNoChangeText);
        EXPECT_EQ(differences(wholeDigest(database), beforeStep), "");
    } else {
        EXPECT_EQ(boxes[0].text, kSuccessText);
        EXPECT_EQ(differences(wholeDigest(database), updated), "");
    }
}

// The statement table has 96 statements and the column step two, all executed at once; the
// certificate step's fourth UPDATE comes after 101 such calls.
constexpr const char* kExecute = "isc_dsql_execute_immediate";
constexpr int kNdsMiddle = 47;
constexpr int kAlterLast = 97;
constexpr int kCertMiddle = 101;
constexpr const char* kDiskFullText = "I/O error";
// Transactions begun before the column step's: the login check's own and the run's checks'
// (which the statement table's commit ends).
constexpr const char* kBegin = "isc_start_multiple";
constexpr int kAlterBegin = 2;

#define THROWS(name, passing, fault, step, bar, text, then)                                                  \
    ClientFaultCase {                                                                                        \
        name, kExecute, passing, fault, false, step, bar, BoxKind::Message, text, then                       \
    }
#define DISK_FULL(name, passing, step, bar, then, ...)                                                       \
    ClientFaultCase {                                                                                        \
        name, kExecute, passing, ClientFault::DiskFull, true, step, bar, BoxKind::Error, kDiskFullText,      \
            then, __VA_ARGS__                                                                                \
    }

INSTANTIATE_TEST_SUITE_P(
    Faults, ClientFaults,
    ::testing::Values(
        THROWS("bad_alloc_nds", kNdsMiddle, ClientFault::BadAlloc, 1, 47, "std::bad_alloc", Then::NextStart),
        THROWS("runtime_error_alter", kAlterLast, ClientFault::RuntimeError, 2, 96, "faulty client library",
               Then::NextStart),
        // Before the column step's first statement has begun its transaction: nothing to roll back.
        ClientFaultCase{"bad_alloc_alter_begin", kBegin, kAlterBegin, ClientFault::BadAlloc, false, 2, 96,
                        BoxKind::Message, "std::bad_alloc", Then::NextStart},
        THROWS("bad_alloc_cert", kCertMiddle, ClientFault::BadAlloc, 3, 3, "std::bad_alloc", Then::NextStart),
        THROWS("bad_alloc_cert_close", kCertMiddle, ClientFault::BadAlloc, 3, 3, "std::bad_alloc",
               Then::CloseWindow),
        DISK_FULL("disk_full_nds", kNdsMiddle, 1, 47, Then::NextStart),
        DISK_FULL("disk_full_nds_still_full", kNdsMiddle, 1, 47, Then::NextStartStillFull),
        DISK_FULL("disk_full_cert", kCertMiddle, 3, 3, Then::NextStart),
        DISK_FULL("disk_full_cert_still_full", kCertMiddle, 3, 3, Then::NextStartStillFull),
        DISK_FULL("disk_full_cert_close", kCertMiddle, 3, 3, Then::CloseWindow),
        DISK_FULL("disk_full_cert_close_still_full", kCertMiddle, 3, 3, Then::CloseWindowStillFull),
        DISK_FULL("disk_full_cert_server", kCertMiddle, 3, 3, Then::NextStart, true),
        DISK_FULL("disk_full_cert_still_full_server", kCertMiddle, 3, 3, Then::NextStartStillFull, true)),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace molk::test
