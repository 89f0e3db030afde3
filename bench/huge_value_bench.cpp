/*
 * Measures a search for a short subscriber value against one for a 10-million-character value,
 * using the same search command and directory, and reports memory growth. After the warm-up
 * search, each run times the short search, then the huge one, tracking peak resident memory for
 * the huge search.
 */
#include "huge_value_bench.h"

#include "bench_util.h"

#include "admin/stream_operator.h"
#include "search/search_command.h"
#include "store/query.h"
#include "store/schema.h"

#include <QElapsedTimer>

namespace {

double searchMs(search::SearchCommand& command, const search::SearchFields& fields) {
    QElapsedTimer t;
    t.start();
    command.run(fields);
    return msSince(t);
}

} // namespace

void runHugeValueBench(const QString& fileName, int runs) {
    constexpr qsizetype kValueChars = 10 * 1024 * 1024;
    store::Database db;
    openDirectory(db, fileName);
    waitForSearchCopy(db);
    store::Query query(db);
    admin::StreamOperator port(stderr);
    search::SearchState state;
    search::SearchCommand command(query, port, state, store::baseStatement());
    search::SearchFields shortValue;
    shortValue.fio = QStringLiteral("рыбаков п");
    search::SearchFields hugeValue;
    // Latin letters: one byte a character, so the value is 10 MB of text as the engine stores it.
    hugeValue.fio = QString(kValueChars, u'q');

    std::vector<double> shortTimes;
    std::vector<double> hugeTimes;
    searchMs(command, shortValue); // the folded copy is made here, outside the figures
    const double before = rssMb();
    double peakGrowth = 0;
    for (int i = 0; i < runs; ++i) {
        shortTimes.push_back(searchMs(command, shortValue));
        // The peak is reset before each huge search, so peakRssMb reflects that search rather than
        // earlier runs.
        resetPeakRss();
        hugeTimes.push_back(searchMs(command, hugeValue));
        peakGrowth = std::max(peakGrowth, peakRssMb() - before);
    }
    report("search_short_value", median(shortTimes), "ms");
    report("search_value_10mb", median(hugeTimes), "ms");
    report("search_value_10mb_peak_rss_growth", peakGrowth, "MB");
    // Converts megabytes to bytes per value character: for example, 20 MB of growth over
    // 10,485,760 characters gives 2x.
    report("search_value_10mb_memory_per_value_byte", peakGrowth * 1024 * 1024 / double(kValueChars), "x");
}
