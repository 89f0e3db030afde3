#include "keystroke_bench.h"

#include "bench_util.h"

#include "admin/stream_operator.h"

#include "search/result_model.h"
#include "search/search_command.h"
#include "store/database.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/text_fold.h"

#include <cstring>
#include <string>

namespace {

constexpr int kScreenRows = 40;

struct Step {
    search::SearchFields fields;
};

struct Sequence {
    const char* name;
    bool strict;
    std::vector<search::SearchFields> steps;
};

// One buffer of the folded subscriber texts, NUL between them.
std::string foldedNames(store::Database& db) {
    std::string buffer;
    store::Statement names(db.handle(), QStringLiteral("SELECT FIO FROM AB_DATA"));
    while (names.step()) {
        store::text::foldUtf8(names.utf8(0), buffer);
        buffer.push_back('\0');
    }
    return buffer;
}

// The physical limit of a full scan: memmem for the folded term over the whole buffer.
double scanMs(const std::string& buffer, const QString& term, int runs) {
    std::string needle;
    const QByteArray utf8 = term.toUtf8();
    store::text::foldUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), needle);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        size_t hits = 0;
        const char* p = buffer.data();
        const char* end = buffer.data() + buffer.size();
        while (const void* hit = memmem(p, size_t(end - p), needle.data(), needle.size())) {
            ++hits;
            p = static_cast<const char*>(hit) + needle.size();
        }
        times.push_back(msSince(t));
        if (hits == size_t(-1))
            std::printf("%zu\n", hits); // keeps the loop from being optimised away
    }
    return median(times);
}

} // namespace

void runKeystrokeBench(const QString& fileName, int runs) {
    store::Database db;
    openDirectory(db, fileName);
    store::Query query(db);
    search::ResultModel model(query, store::abDataTitles());
    admin::StreamOperator port(stderr); // boxes are not expected while typing
    search::SearchState state;
    search::SearchCommand command(query, port, state, store::baseStatement());

    // The folded copy is made on the first search for text inside a name: time it on its own.
    {
        QElapsedTimer t;
        t.start();
        state.incremental = true;
        command.run({{}, QStringLiteral("жжжжж")});
        report("search_copy_build", msSince(t), "ms");
    }

    const std::vector<Sequence> sequences{
        {"phone", false, {{QStringLiteral("9")}, {QStringLiteral("94")}, {QStringLiteral("941")}}},
        {"subscriber",
         false,
         {{{}, QStringLiteral("и")},
          {{}, QStringLiteral("ив")},
          {{}, QStringLiteral("ива")},
          {{}, QStringLiteral("иван")}}},
        {"rare_subscriber",
         false,
         {{{}, QStringLiteral("рыбаков")},
          {{}, QStringLiteral("рыбаков ")},
          {{}, QStringLiteral("рыбаков п")}}},
        {"no_match", false, {{{}, QStringLiteral("жжжжж")}}},
        {"street_contains",
         false,
         {{{}, {}, QStringLiteral("л")}, {{}, {}, QStringLiteral("ле")}, {{}, {}, QStringLiteral("лес")}}},
        {"subscriber_house",
         false,
         {{{}, QStringLiteral("иван"), {}, QStringLiteral("1")},
          {{}, QStringLiteral("иван"), {}, QStringLiteral("12")}}},
        {"strict", true, {{{}, QStringLiteral("Рыбаков П.А.")}, {{}, QStringLiteral("ООО \"Ромашка\"")}}},
    };
    double worst = 0;
    QString worstTerm;
    for (const Sequence& seq : sequences) {
        state.strict = seq.strict;
        std::vector<double> times;
        qsizetype rows = 0;
        for (const search::SearchFields& fields : seq.steps) {
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                command.run(fields);
                const int shown = std::min(kScreenRows, model.rowCount());
                for (int row = 0; row < shown; ++row)
                    for (int col = 0; col < model.columnCount(); ++col)
                        (void)model.data(model.index(row, col));
                const double ms = msSince(t);
                times.push_back(ms);
                if (ms > worst && !fields.fio.isEmpty() && fields.dom.isEmpty()) {
                    worst = ms;
                    worstTerm = fields.fio;
                }
            }
            rows = query.recordCount();
        }
        const std::string base = std::string("keystroke_") + seq.name;
        report((base + "_median").c_str(), median(times), "ms");
        report((base + "_worst").c_str(), *std::max_element(times.begin(), times.end()), "ms");
        report((base + "_rows_reached").c_str(), double(rows), "rows");
    }

    const std::string names = foldedNames(db);
    const double limit = scanMs(names, worstTerm, runs);
    report("scan_limit_memmem", limit, "ms");
    report("worst_keystroke_vs_scan_limit", limit > 0 ? worst / limit : 0, "x");
    report("peak_rss_with_search", peakRssMb(), "MB");

    // The quick lookup moves within the whole directory: a number found at once, and one found
    // nowhere (the whole result is walked and the cursor stays).
    query.close();
    query.setSql({store::baseStatement()});
    query.open();
    QString lastTel;
    {
        store::Statement last(db.handle(),
                              QStringLiteral("SELECT TEL FROM AB_DATA ORDER BY rowid DESC LIMIT 1"));
        if (last.step())
            lastTel = last.text(0);
    }
    for (const auto& [name, digits] :
         {std::pair{"lookup_first_digit", QStringLiteral("5")},
          std::pair{"lookup_no_match", QStringLiteral("00000000")}, std::pair{"lookup_last_row", lastTel}}) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            query.first();
            query.locate(QStringLiteral("tel"), digits);
            times.push_back(msSince(t));
        }
        report(name, median(times), "ms");
    }
}
