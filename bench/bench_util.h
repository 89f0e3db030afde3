#pragma once

#include "admin/directory_file.h"
#include "store/database.h"
#include "store/jet_translator.h"
#include "store/statement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

// Figures are printed one a line: "BENCH <name> <value> <unit>".
inline void report(const char* name, double value, const char* unit) {
    std::printf("BENCH %s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The first screen (rows values read) of a statement answered by the engine alone, without the
// program's layers: the reference the folded copy's figures stand beside. Median of runs, ms.
inline double engineFirstScreenMs(store::Database& db, const store::TranslatedSql& t, int runs, int rows) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        store::Statement engine(db.handle(), t.keyedSql, t.params);
        for (int row = 0; row < rows && engine.step(); ++row)
            for (int col = 1; col < engine.columnCount(); ++col)
                (void)engine.value(col);
        times.push_back(msSince(timer));
    }
    return median(times);
}

// Opens a directory file the way the program does.
inline void openDirectory(store::Database& db, const QString& fileName) {
    store::Database::Settings settings;
    settings.fileName = fileName;
    db.setSettings(settings);
    db.open();
}

// Waits until the folded copy that searches for text inside names use (part "") or also its
// indexes (part "index") are ready: a large directory is copied in the background from the first
// call on, so that the searches timed after use them.
inline void waitForSearchCopy(store::Database& db, const QString& part = QStringLiteral("index")) {
    for (;;) {
        store::Statement ready(db.handle(), QStringLiteral("SELECT folded_state(?)"), {part});
        if (!ready.step() || ready.integer(0) >= 0)
            return;
        QThread::msleep(5);
    }
}

// The peak resident memory of this process (VmHWM), in megabytes.
inline double peakRssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The resident memory of this process now (VmRSS), in megabytes.
inline double rssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Starts a new peak at the present resident size, so that what follows is measured on its own.
inline bool resetPeakRss() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// What a program run as a child of the benchmark cost: processor time (user and system, every
// thread) and peak resident memory, both its own alone.
struct ChildCost {
    bool ok = false; // started and exited with status 0
    double wallMs = 0;
    double cpuMs = 0;
    double peakMb = 0;
};

// Runs a program with its arguments, its standard input read from `input` (none when empty), its
// standard output thrown away, and waits for it.
inline ChildCost runChild(const QString& program, const QStringList& arguments, const QString& input = {}) {
    ChildCost cost;
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& a : arguments)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray inputName = QFile::encodeName(input);
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child < 0)
        return cost;
    if (child == 0) {
        if (!inputName.isEmpty()) {
            const int in = open(inputName.constData(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0)
                _exit(126);
        }
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return cost;
    cost.wallMs = msSince(timer);
    cost.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    cost.peakMb = double(usage.ru_maxrss) / 1024.0;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

// Processor time of this process so far (every thread), ms: on a busy shared machine the wall time
// also counts the waits for a processor.
inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Makes a sample directory in a child process: the memory the generator and the engine's cache
// take while building it must not count as the memory of what is measured afterwards.
inline bool createSampleInChild(const QString& fileName, std::int64_t rows, std::uint64_t seed) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        try {
            admin::createSampleFile(fileName, rows, seed);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
