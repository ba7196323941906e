#pragma once
// What the fault tests share: fault points built into a database, which strike at a chosen
// place of the update once armed; digests of a whole database; the state a clean update
// leaves after each step; statements run through an attachment of the test's own.

#include "window_fixture.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace molk::test {

// What an armed fault point does when the update reaches it.
enum class Action {
    Refuse, // the statement (or the commit) raises an exception
    Cut,    // another attachment deletes the tool's attachment from MON$ATTACHMENTS
    Stall,  // the statement waits for ever, while the server holds a connection to itself
};

// The places, each in one step: "nds-start" (statement 1), "nds-middle" (statement 48),
// "nds-last" (statement 96), "nds-commit"; "alter-start" (PMKLMZIM), "alter-last" (PMikrZP),
// "alter-commit"; "cert-start", "cert-middle", "cert-last" (the 1st, 4th and 7th of the
// sample's seven rewritten rows), "cert-commit".
//
// Installs the points into a closed database (through isql, embedded), with `armedPoint`
// armed to `action` when it is not empty, and `extraSql` run after them. A stall's second
// connection goes to `stallServer` ("127.0.0.1/PORT"); without one, it opens the file.
void installFaultPoints(const std::filesystem::path& db, const std::string& armedPoint, Action action,
                        const std::string& stallServer = "", const std::string& extraSql = "");

// A client library of the tests' own stands in for the real one, to which it passes every
// call, and fails or throws at an armed entry point: for the rest of the process.
enum class ClientFault { DiskFull = 1, BadAlloc = 2, RuntimeError = 3 };
void useFaultyClientLibrary();
// Strikes at every call of `entry` (an isc_... or fb_... name) after `passing` calls pass.
void armClientFault(const std::string& entry, int passing, ClientFault fault);
void disarmClientFaults();

// Runs statements (separated by ';', none of them holding one) in one transaction of an
// attachment of its own, and commits.
void execute(const std::string& database, const std::string& statements);

// Disarms every fault point.
void disarmFaultPoints(const std::string& database);

// Every user table's rows (sorted) and every user table's columns, the fault points' own
// tables left out: equal digests, equal databases as far as the update is concerned.
using Digest = std::map<std::string, std::string>;
Digest wholeDigest(const std::string& database);
// What differs between two digests, a few lines per table; empty when they are equal.
std::string differences(const Digest& actual, const Digest& expected);

// The digest of a copy of `db` (closed, not held by a server), with `healSql` run on it,
// after the first `steps` steps of the update ran and committed on it.
Digest stateAfterSteps(const std::filesystem::path& db, int steps, const std::string& healSql = "");

// What the run shows when a step fails: the run's own text for step 1, 2 or 3.
QString stepFailedText(int step);
inline const QString kSuccessText = QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem.");
inline const QString kNoChangeText = QStringLiteral("Baza nie wymaga modyfikacji.\n\r");
inline const QString kNoConnectionText = QStringLiteral("Brak połączenia z bazą danych");

std::string describe(const std::vector<Box>& boxes);

// The boxes of a run whose step `failingStep` failed. The first holds `text`: a Message is
// the step's own, and the run's stepFailedText follows it; an Error is the default report of
// what nothing caught, and nothing follows it.
::testing::AssertionResult failedRunBoxes(const std::vector<Box>& boxes, BoxKind firstKind, const char* text,
                                          int failingStep);

} // namespace molk::test
