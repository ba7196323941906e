/*
 * The certificate rewrite written straight against the client library, with the fewest
 * calls the per-row design allows: the rows are read through one prepared cursor, each
 * rewritten row gets its own UPDATE text (key in the text, parameter text as a value)
 * sent with one isc_dsql_execute_immediate, and one commit ends it all. It is the floor
 * the tool's own update is measured against.
 *
 *   molk_plain_update DATABASE [USER PASSWORD]
 *
 * Prints, one key=value a line: rows (rows read), written (rows rewritten), step_ns (from
 * the start of the transaction to the end of the commit; attaching is not counted) and
 * step_cpu_ns (the processor time of all the process's threads over that span: embedded,
 * the engine's work too). When MOLK_BENCH_SERVER_PID names the server process, also
 * server_cpu_ns, the server's processor time over the span.
 */
#include <ibase.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxText = 32765 };

static long long clockNs(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* The processor time of every thread of the server process, or -1 when there is none to read. */
static long long serverCpuNs(void) {
    const char* pid = getenv("MOLK_BENCH_SERVER_PID");
    if (pid == NULL || *pid == '\0')
        return -1;
    char tasks[64];
    snprintf(tasks, sizeof tasks, "/proc/%s/task", pid);
    DIR* dir = opendir(tasks);
    if (dir == NULL)
        return -1;
    long long total = 0;
    const struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.')
            continue;
        char path[384];
        snprintf(path, sizeof path, "%s/%s/schedstat", tasks, entry->d_name);
        FILE* file = fopen(path, "r");
        if (file == NULL)
            continue;
        long long ns = 0;
        if (fscanf(file, "%lld", &ns) == 1)
            total += ns;
        fclose(file);
    }
    closedir(dir);
    return total;
}

static void failIf(ISC_STATUS rc, const ISC_STATUS* status, const char* what) {
    if (rc == 0)
        return;
    fprintf(stderr, "plain_update: %s failed\n", what);
    const ISC_STATUS* vector = status;
    char line[512];
    while (fb_interpret(line, sizeof line, &vector))
        fprintf(stderr, "  %s\n", line);
    exit(1);
}

static void addDpbString(char* dpb, short* length, char tag, const char* value) {
    const size_t n = strlen(value);
    dpb[(*length)++] = tag;
    dpb[(*length)++] = (char)n;
    memcpy(dpb + *length, value, n);
    *length = (short)(*length + (short)n);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: %s DATABASE [USER PASSWORD]\n", argv[0]);
        return 2;
    }
    const char* database = argv[1];
    const char* user = argc == 4 ? argv[2] : "vemt";
    const char* password = argc == 4 ? argv[3] : "tupe";
    if (strlen(user) > 100 || strlen(password) > 100) {
        fprintf(stderr, "plain_update: user name or password too long\n");
        return 2;
    }

    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle select = 0;

    char dpb[256];
    short dpbLength = 0;
    dpb[dpbLength++] = isc_dpb_version1;
    addDpbString(dpb, &dpbLength, isc_dpb_user_name, user);
    addDpbString(dpb, &dpbLength, isc_dpb_password, password);
    failIf(isc_attach_database(status, 0, database, &db, dpbLength, dpb), status, "attach");

    /* Output: Id, NrCertyf, ParamOchr. */
    XSQLDA* out = (XSQLDA*)calloc(1, XSQLDA_LENGTH(3));
    XSQLDA* in = (XSQLDA*)calloc(1, XSQLDA_LENGTH(1));
    if (out == NULL || in == NULL)
        return 1;
    out->version = SQLDA_VERSION1;
    out->sqln = 3;
    in->version = SQLDA_VERSION1;
    in->sqln = 1;
    in->sqld = 1;

    const long long started = clockNs(CLOCK_MONOTONIC);
    const long long startedCpu = clockNs(CLOCK_PROCESS_CPUTIME_ID);
    const long long startedServer = serverCpuNs();
    /* No TPB: the server's default kind of transaction, as the tool uses. */
    failIf(isc_start_transaction(status, &tr, 1, &db, 0, NULL), status, "start transaction");
    failIf(isc_dsql_allocate_statement(status, &db, &select), status, "allocate");
    failIf(
        isc_dsql_prepare(status, &tr, &select, 0, "SELECT Id, NrCertyf, ParamOchr FROM DNewOchrOs", 1, out),
        status, "prepare");
    if (out->sqld != 3 || (out->sqlvar[0].sqltype & ~1) != SQL_LONG ||
        (out->sqlvar[2].sqltype & ~1) != SQL_VARYING) {
        fprintf(stderr, "plain_update: unexpected columns of DNewOchrOs\n");
        return 1;
    }
    ISC_SHORT nulls[3] = {0, 0, 0};
    char* buffers[3];
    for (int i = 0; i < 3; ++i) {
        XSQLVAR* var = &out->sqlvar[i];
        buffers[i] = (char*)calloc(1, (size_t)var->sqllen + sizeof(ISC_USHORT) + 8);
        if (buffers[i] == NULL)
            return 1;
        var->sqldata = buffers[i];
        var->sqlind = &nulls[i];
    }
    failIf(isc_dsql_execute(status, &tr, &select, 1, NULL), status, "execute");

    static char text[kMaxText + 2];
    char sql[96];
    ISC_SHORT paramNull = 0;
    XSQLVAR* param = &in->sqlvar[0];
    param->sqltype = SQL_TEXT + 1;
    param->sqldata = text;
    param->sqlind = &paramNull;

    long rows = 0;
    long written = 0;
    ISC_STATUS rc;
    while ((rc = isc_dsql_fetch(status, &select, 1, out)) == 0) {
        ++rows;
        if ((out->sqlvar[2].sqltype & 1) && nulls[2] < 0)
            continue;
        ISC_USHORT length;
        memcpy(&length, buffers[2], sizeof length);
        const char* source = buffers[2] + sizeof length;
        if (memchr(source, '#', length) == NULL)
            continue;
        size_t n = 0;
        for (ISC_USHORT i = 0; i < length; ++i) {
            if (source[i] == '#') {
                text[n++] = '\r';
                text[n++] = '\n';
            } else {
                text[n++] = source[i];
            }
            if (n > kMaxText) {
                fprintf(stderr, "plain_update: text too long\n");
                return 1;
            }
        }
        ISC_LONG id;
        memcpy(&id, buffers[0], sizeof id);
        snprintf(sql, sizeof sql, " UPDATE DNewOchrOs SET ParamOchr = ? WHERE Id = %ld", (long)id);
        param->sqllen = (ISC_SHORT)n;
        failIf(isc_dsql_execute_immediate(status, &db, &tr, 0, sql, 1, in), status, "update");
        ++written;
    }
    if (rc != 100)
        failIf(rc, status, "fetch");
    failIf(isc_dsql_free_statement(status, &select, DSQL_drop), status, "free statement");
    failIf(isc_commit_transaction(status, &tr), status, "commit");
    const long long finished = clockNs(CLOCK_MONOTONIC);
    const long long finishedCpu = clockNs(CLOCK_PROCESS_CPUTIME_ID);
    const long long finishedServer = serverCpuNs();

    failIf(isc_detach_database(status, &db), status, "detach");
    printf("rows=%ld\nwritten=%ld\nstep_ns=%lld\nstep_cpu_ns=%lld\n", rows, written, finished - started,
           finishedCpu - startedCpu);
    if (startedServer >= 0 && finishedServer >= 0)
        printf("server_cpu_ns=%lld\n", finishedServer - startedServer);
    for (int i = 0; i < 3; ++i)
        free(buffers[i]);
    free(in);
    free(out);
    return 0;
}
