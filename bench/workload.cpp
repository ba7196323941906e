/*
 * Reads the sample table, writes the isql scripts for the comparison rewrites, and checks copies
 * by digest. readCertificates gives the rows. expectedDigest rewrites them in memory and hashes
 * them in Id order, and digestOf hashes a copy read back in the same order, so the two match only
 * when every row does. Each script written here places a server-clock mark before its work and
 * after its commit, and isqlWorkSeconds reads those two marks back.
 */
#include "workload.h"

#include "harness/attachment.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace molk::bench {

namespace {

// The constructor opens the database. finish closes the query, commits and closes the database in
// that order, and must be called before the object goes away for the reads to end cleanly.
struct Attachment : harness::Attachment {
    explicit Attachment(const std::string& database) : harness::Attachment(database) { db.Open(); }
    void finish() {
        query.Close();
        trans.Commit();
        db.Close();
    }
};

// FNV-1a, enough to tell a wrong rewrite from a right one.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= bytes[i];
            value *= 1099511628211ull;
        }
    }
    // A null flag and a length go in before the text. With them, NULL and an empty text hash
    // differently, and so do texts that split the same bytes differently across rows.
    void add(const CertificateRow& row) {
        add(&row.id, sizeof row.id);
        const char isNull = row.text ? 0 : 1;
        add(&isNull, 1);
        if (row.text) {
            const std::uint32_t size = static_cast<std::uint32_t>(row.text->size());
            add(&size, sizeof size);
            add(row.text->data(), row.text->size());
        }
    }
};

// The rewrite, written here once more so that the check does not lean on the tool's own.
std::string withLineBreaks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '#')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

// isql reads its input by lines and drops the carriage return before each line feed, so a
// quoted literal cannot carry CR LF. A hexadecimal literal carries the bytes exactly, still
// one literal per statement (joining quoted parts with || would add work for the server).
std::string sqlLiteral(const std::string& text) {
    // Empty text becomes a plain quoted empty string, not a hex literal with no digits.
    if (text.empty())
        return "''";
    std::string out = "x'";
    for (const char c : text) {
        char hex[3];
        // Each byte becomes two uppercase hex digits, so "a\r\n" gives x'610D0A'.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
        out += hex;
    }
    out += '\'';
    return out;
}

// Prints the server's clock as milliseconds since a fixed timestamp. SET LIST ON prints the column
// name followed by its value, so isqlWorkSeconds can find the number right after the name.
const char* const kMark =
    "SET LIST ON;\n"
    "SELECT DATEDIFF(MILLISECOND FROM TIMESTAMP '2000-01-01 00:00:00' TO CURRENT_TIMESTAMP) "
    "AS MOLK_BENCH_MARK FROM RDB$DATABASE;\n"
    "SET LIST OFF;\n";

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // A failed write shows up only when flushing, so it is checked here rather than on the stream
    // insertion.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace

std::vector<CertificateRow> readCertificates(const std::string& database) {
    Attachment a(database);
    a.query.SetSQL("SELECT Id, ParamOchr FROM DNewOchrOs");
    a.query.Open();
    std::vector<CertificateRow> rows;
    for (; !a.query.Eof(); a.query.Next()) {
        CertificateRow row;
        row.id = a.query.Fields(0).AsInteger();
        if (!a.query.Fields(1).IsNull())
            row.text = a.query.Fields(1).AsString();
        rows.push_back(std::move(row));
    }
    a.finish();
    return rows;
}

std::uint64_t digestOf(const std::string& database) {
    Attachment a(database);
    // ORDER BY Id matches the sort in expectedDigest, so the two digests take rows in the same
    // order.
    a.query.SetSQL("SELECT Id, ParamOchr FROM DNewOchrOs ORDER BY Id");
    a.query.Open();
    Digest digest;
    for (; !a.query.Eof(); a.query.Next()) {
        CertificateRow row;
        row.id = a.query.Fields(0).AsInteger();
        if (!a.query.Fields(1).IsNull())
            row.text = a.query.Fields(1).AsString();
        digest.add(row);
    }
    a.finish();
    return digest.value;
}

// The rows are taken by value so that sorting and rewriting do not touch the caller's vector.
std::uint64_t expectedDigest(std::vector<CertificateRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    Digest digest;
    for (CertificateRow& row : rows) {
        // Rows with no '#' pass through the rewrite unchanged, as they should in the database.
        if (row.text)
            row.text = withLineBreaks(*row.text);
        digest.add(row);
    }
    return digest.value;
}

long rowsToRewrite(const std::vector<CertificateRow>& rows) {
    return std::count_if(rows.begin(), rows.end(), [](const CertificateRow& r) {
        return r.text && r.text->find('#') != std::string::npos;
    });
}

double isqlWorkSeconds(const std::string& isqlOutput) {
    std::vector<double> marks;
    std::size_t at = 0;
    while ((at = isqlOutput.find("MOLK_BENCH_MARK", at)) != std::string::npos) {
        // Skips the 15 characters of the name. strtod then skips the blanks before the number.
        at += 15;
        marks.push_back(std::strtod(isqlOutput.c_str() + at, nullptr));
    }
    // Exactly two marks are needed: a failed statement or an early stop would leave fewer.
    if (marks.size() != 2)
        throw std::runtime_error("isql printed " + std::to_string(marks.size()) + " marks, not 2:\n" +
                                 isqlOutput);
    // Milliseconds to seconds, so marks 1000 apart give 1.0.
    return (marks[1] - marks[0]) / 1000.0;
}

void writeRowByRowScript(const std::string& path, const std::vector<CertificateRow>& rows) {
    std::string script = kMark;
    for (const CertificateRow& row : rows) {
        // Skips the same rows that rowsToRewrite leaves out, so the script writes exactly that
        // many rows.
        if (!row.text || row.text->find('#') == std::string::npos)
            continue;
        script += " UPDATE DNewOchrOs SET ParamOchr = " + sqlLiteral(withLineBreaks(*row.text)) +
                  " WHERE Id = " + std::to_string(row.id) + ";\n";
    }
    // The commit comes before the closing mark, so its time is counted.
    script += "COMMIT;\n";
    script += kMark;
    writeFile(path, script);
}

void writeSetBasedScript(const std::string& path) {
    std::string script = kMark;
    script +=
        "UPDATE DNewOchrOs SET ParamOchr = REPLACE(ParamOchr, '#', ASCII_CHAR(13) || ASCII_CHAR(10));\n";
    script += "COMMIT;\n";
    script += kMark;
    writeFile(path, script);
}

} // namespace molk::bench
