#include "grid_bench.h"

#include "bench_util.h"

#include "search/query_builder.h"
#include "search/resort.h"
#include "search/result_commands.h"
#include "search/result_model.h"
#include "store/database.h"
#include "store/jet_translator.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/text_fold.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <string>

namespace {

constexpr int kScreenRows = 40;
constexpr qsizetype kOrderWindow = 1000;

void showFirstScreen(search::ResultModel& model) {
    const int shown = std::min(kScreenRows, model.rowCount());
    for (int row = 0; row < shown; ++row)
        for (int col = 0; col < model.columnCount(); ++col)
            (void)model.data(model.index(row, col));
}

// Rows of a window of the result out of the Russian order (case ignored, Ё beside Е), compared by
// the system's collator, not by the engine's own comparison.
qsizetype orderViolations(store::Query& query, int column, bool descending, qsizetype from) {
    static QCollator collator = [] {
        QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    while (query.recordCount() < from + kOrderWindow && !query.allFetched())
        query.fetchMore(1 << 14);
    qsizetype violations = 0;
    const qsizetype end = std::min(query.recordCount(), from + kOrderWindow);
    for (qsizetype row = from + 1; row < end; ++row) {
        const int c = collator.compare(query.textAt(row - 1, column), query.textAt(row, column));
        if (descending ? c < 0 : c > 0)
            ++violations;
    }
    return violations;
}

struct Case {
    const char* name;
    search::SearchState state;
};

void resortCases(store::Query& query, search::ResultModel& model, const Case& c, int runs, double& worst,
                 qsizetype& violations, std::string* worstName = nullptr) {
    search::Resort resort(store::baseStatement());
    const QStringList fields = store::abDataFields();
    for (int column = 0; column < fields.size(); ++column) {
        for (const bool descending : {false, true}) {
            const QList<search::SortMarking::Entry> entries{
                {fields[column], descending ? search::SortMarking::Marker::Descending
                                            : search::SortMarking::Marker::Ascending}};
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                resort.run(query, c.state, entries);
                showFirstScreen(model);
                times.push_back(msSince(t));
            }
            const double ms = median(times);
            const std::string name = std::string("resort_") + c.name + "_" + fields[column].toStdString() +
                                     (descending ? "_desc" : "_asc");
            if (ms > worst && worstName)
                *worstName = name;
            worst = std::max(worst, ms);
            report(name.c_str(), ms, "ms");
            qsizetype bad = orderViolations(query, column, descending, 0);
            query.fetchMore(1 << 16);
            bad += orderViolations(query, column, descending, query.recordCount() / 2);
            violations += bad;
            report((name + "_order_violations").c_str(), double(bad), "rows");
        }
    }
}

} // namespace

void runGridBench(const QString& fileName, int runs) {
    store::Database db;
    openDirectory(db, fileName);
    waitForSearchCopy(db);
    store::Query query(db);
    search::ResultModel model(query, store::abDataTitles());

    // Re-sort of the whole directory and of a search result of about 150,000 rows, and of a rare
    // name (few rows, found anywhere).
    search::SearchState all;
    search::SearchState common;
    common.searchResult = true;
    common.conditions = search::buildConditions({{}, QStringLiteral("овна")}, false, false).conditions;
    search::SearchState rare;
    rare.searchResult = true;
    rare.conditions = search::buildConditions({{}, QStringLiteral("рыбаков п")}, false, false).conditions;
    double worstAll = 0;
    double worstCommon = 0;
    double worstRare = 0;
    qsizetype violations = 0;
    resortCases(query, model, {"all", all}, runs, worstAll, violations);
    resortCases(query, model, {"search150k", common}, runs, worstCommon, violations);
    report("resort_search150k_rows", double(search::countRecords(query, {})), "rows");
    resortCases(query, model, {"rare", rare}, runs, worstRare, violations);
    report("resort_all_worst_first_screen", worstAll, "ms");
    report("resort_search150k_worst_first_screen", worstCommon, "ms");
    report("resort_rare_worst_first_screen", worstRare, "ms");
    // Re-sort of results of several fields, found together by the folded copy: a street and a house
    // ("львова" + "5", about 730 rows), a subscriber and a house (thousands of rows, and a common
    // pair of about 140,000), a street, a house and an apartment (about 2,000).
    {
        const auto combined = [](const search::SearchFields& fields) {
            search::SearchState state;
            state.searchResult = true;
            state.conditions = search::buildConditions(fields, false, false).conditions;
            return state;
        };
        double worstCombined = 0;
        std::string hardest;
        for (const Case& c :
             {Case{"street_house", combined({{}, {}, QStringLiteral("львова"), QStringLiteral("5")})},
              Case{"subscriber_house", combined({{}, QStringLiteral("иван"), {}, QStringLiteral("1")})},
              Case{"subscriber_house_large", combined({{}, QStringLiteral("ов"), {}, QStringLiteral("1")})},
              Case{"street_house_apartment",
                   combined({{}, {}, QStringLiteral("ова"), QStringLiteral("12"), QStringLiteral("1")})}}) {
            resortCases(query, model, c, runs, worstCombined, violations, &hardest);
            report((std::string("resort_") + c.name + "_rows").c_str(),
                   double(search::countRecords(query, {})), "rows");
        }
        std::fprintf(stdout, "# slowest combined re-sort: %s\n", hardest.c_str());
        report("resort_combined_worst_first_screen", worstCombined, "ms");
        // The reference: the street and house re-sorted by street through the engine alone (its
        // index of houses, every row looked up and its street matched, then sorted), as before the
        // folded copy found several fields together.
        search::Resort resort(store::baseStatement());
        resort.run(query, combined({{}, {}, QStringLiteral("львова"), QStringLiteral("5")}),
                   {{QStringLiteral("UL"), search::SortMarking::Marker::Ascending}});
        const store::TranslatedSql t = store::JetTranslator::translate(store::SqlText::joinLines(
            resort.statement(combined({{}, {}, QStringLiteral("львова"), QStringLiteral("5")}))));
        report("resort_street_house_UL_asc_engine_alone", engineFirstScreenMs(db, t, runs, kScreenRows),
               "ms");
    }
    report("resort_order_violations_total", double(violations), "rows");

    // Going to the last row (the navigator's last-record button) in the table's own order, the
    // reference of the same run, and in each sort order; the window's events run during the walk,
    // and the longest stretch without them is taken over all orders.
    {
        search::Resort resort(store::baseStatement());
        double longestGap = 0;
        const auto lastRow = [&](const std::function<void()>& open) {
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                open();
                QElapsedTimer t;
                QElapsedTimer gap;
                t.start();
                gap.start();
                query.last([&] {
                    longestGap = std::max(longestGap, msSince(gap));
                    QCoreApplication::processEvents();
                    gap.restart();
                });
                longestGap = std::max(longestGap, msSince(gap));
                times.push_back(msSince(t));
            }
            return median(times);
        };
        const double base = lastRow([&] {
            query.close();
            query.setSql({store::baseStatement()});
            query.open();
        });
        report("last_row_base", base, "ms");
        double worst = 0;
        const QStringList fields = store::abDataFields();
        for (const QString& field : fields) {
            for (const bool descending : {false, true}) {
                const QList<search::SortMarking::Entry> entries{
                    {field, descending ? search::SortMarking::Marker::Descending
                                       : search::SortMarking::Marker::Ascending}};
                const double ms = lastRow([&] { resort.run(query, all, entries); });
                worst = std::max(worst, ms);
                const std::string name = "last_row_" + field.toStdString() + (descending ? "_desc" : "_asc");
                report(name.c_str(), ms, "ms");
            }
        }
        report("last_row_rows", double(query.recordCount()), "rows");
        report("last_row_worst_vs_base", base > 0 ? worst / base : 0, "x");
        report("last_row_longest_unresponsive", longestGap, "ms");
    }

    // Ё beside Е: in the whole directory by name, a window from the first name starting with
    // "Воробь" ("Воробьёв…" among others) is in the collator's order.
    {
        search::Resort resort(store::baseStatement());
        resort.run(query, all, {{QStringLiteral("FIO"), search::SortMarking::Marker::Ascending}});
        qsizetype bad = -1;
        if (query.locate(QStringLiteral("FIO"), QStringLiteral("воробь")))
            bad = orderViolations(query, 1, false, query.recNo());
        report("resort_yo_window_order_violations", double(bad), "rows");
    }

    // The duplicates list: its first screen.
    {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            query.close();
            query.setSql(search::duplicatesStatement());
            query.open();
            showFirstScreen(model);
            times.push_back(msSince(t));
        }
        report("duplicates_first_screen", median(times), "ms");
        report("duplicates_rows", double(search::countRecords(query, {})), "rows");
    }

    // The record count of the whole directory, with the longest time between two yields to the
    // window's events.
    {
        std::vector<double> times;
        double longestGap = 0;
        qsizetype counted = 0;
        for (int r = 0; r < runs; ++r) {
            query.close();
            query.setSql({store::baseStatement()});
            query.open();
            QElapsedTimer t;
            QElapsedTimer gap;
            t.start();
            gap.start();
            counted = search::countRecords(query, [&] {
                longestGap = std::max(longestGap, msSince(gap));
                QCoreApplication::processEvents();
                gap.restart();
            });
            longestGap = std::max(longestGap, msSince(gap));
            times.push_back(msSince(t));
        }
        report("count_1m", median(times), "ms");
        report("count_1m_rows", double(counted), "rows");
        report("count_1m_longest_unresponsive", longestGap, "ms");
    }

    // A filter of 1,000 selected rows spread over the first 100,000 rows of the directory.
    {
        std::vector<double> times;
        qsizetype rows = 0;
        for (int r = 0; r < runs; ++r) {
            query.setFiltered(false);
            query.close();
            query.setSql({store::baseStatement()});
            query.open();
            QList<qsizetype> selected;
            for (qsizetype i = 0; i < 1000; ++i)
                selected.append(i * 100);
            query.moveTo(selected.back());
            QElapsedTimer t;
            t.start();
            search::applySelectionFilter(query, selected);
            showFirstScreen(model);
            times.push_back(msSince(t));
            rows = search::countRecords(query, {});
        }
        report("filter_1000_selected_first_screen", median(times), "ms");
        report("filter_1000_selected_rows", double(rows), "rows");
        query.setFiltered(false);
    }
}
