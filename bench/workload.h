#pragma once
// The benchmark's databases and scripts: rows read from a sample database, the isql scripts
// that do the same rewrite, and a digest that tells whether a copy was rewritten right.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace molk::bench {

struct CertificateRow {
    std::int32_t id = 0;
    std::optional<std::string> text; // ParamOchr; empty when NULL
};

// Id and ParamOchr of every row of DNewOchrOs, in the order the server returns them. The
// attachment is closed again before returning.
std::vector<CertificateRow> readCertificates(const std::string& database);

// A digest of Id and ParamOchr of every row, in key order.
std::uint64_t digestOf(const std::string& database);
// The digest the rows should have once every '#' became CR LF.
std::uint64_t expectedDigest(std::vector<CertificateRow> rows);
// How many rows the rewrite writes.
long rowsToRewrite(const std::vector<CertificateRow>& rows);

// isql prints a mark with the server's clock (milliseconds) before the work and after its
// commit, so that starting isql and attaching are not counted.
double isqlWorkSeconds(const std::string& isqlOutput);

// One UPDATE per rewritten row, the rewritten text written as a literal, then one commit.
void writeRowByRowScript(const std::string& path, const std::vector<CertificateRow>& rows);
// The one set-based UPDATE, then one commit.
void writeSetBasedScript(const std::string& path);

} // namespace molk::bench
