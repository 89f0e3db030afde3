#include "keystroke_bench.h"

#include "bench_util.h"

#include "admin/stream_operator.h"

#include "search/query_builder.h"
#include "search/resort.h"
#include "search/result_model.h"
#include "search/search_command.h"
#include "store/database.h"
#include "store/jet_translator.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/text_fold.h"

#include <QThread>

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <tuple>

namespace {

constexpr int kScreenRows = 40;

// One keystroke: the search runs and the first screen of rows is read through the grid's model.
double firstScreenMs(search::SearchCommand& command, search::ResultModel& model,
                     const search::SearchFields& fields) {
    QElapsedTimer t;
    t.start();
    command.run(fields);
    const int shown = std::min(kScreenRows, model.rowCount());
    for (int row = 0; row < shown; ++row)
        for (int col = 0; col < model.columnCount(); ++col)
            (void)model.data(model.index(row, col));
    return msSince(t);
}

struct Step {
    search::SearchFields fields;
};

struct Sequence {
    const char* name;
    bool strict;
    std::vector<search::SearchFields> steps;
};

// One buffer of the folded texts of a column (subscribers by default), NUL between them.
std::string foldedNames(store::Database& db, const QString& column = QStringLiteral("FIO")) {
    std::string buffer;
    store::Statement names(db.handle(), QStringLiteral("SELECT ") + column + QStringLiteral(" FROM AB_DATA"));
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

// The measurement of another program's changes marks its rows: names prefixed "Ёжиковский ", rows
// added as "Ёжиковская ...". They are taken out again, before (left by an interrupted run) and after
// the measurements, so that a kept sample or a file of one's own stays as it was (the 100 rows it
// deletes are put back) and the next run does not find marked rows before the change it times.
void removeMarkedRows(const QString& fileName) {
    sqlite3* other = store::openDirectoryFile(fileName, false, false);
    // The range lets the name's index find them; the prefix itself is compared exactly. A name
    // prefixed by several runs loses one prefix a pass; an added row may have been prefixed too.
    sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr);
    while (sqlite3_exec(other,
                        "UPDATE AB_DATA SET FIO = nullif(substr(FIO, 12), '') WHERE FIO >= 'Ёжиковский '"
                        " AND FIO < 'Ёжиковский!' AND substr(FIO, 1, 11) = 'Ёжиковский '",
                        nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_changes(other) > 0) {
    }
    sqlite3_exec(other,
                 "DELETE FROM AB_DATA WHERE FIO >= 'Ёжиковская ' AND FIO < 'Ёжиковская!'"
                 " AND substr(FIO, 1, 11) = 'Ёжиковская '",
                 nullptr, nullptr, nullptr);
    if (sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "could not take the marked rows out: %s\n", sqlite3_errmsg(other));
    sqlite3_close_v2(other);
}

} // namespace

void runKeystrokeBench(const QString& fileName, int runs) {
    removeMarkedRows(fileName);
    store::Database db;
    openDirectory(db, fileName);
    store::Query query(db);
    search::ResultModel model(query, store::abDataTitles());
    admin::StreamOperator port(stderr); // boxes are not expected while typing
    search::SearchState state;
    search::SearchCommand command(query, port, state, store::baseStatement());

    // The folded copy is made from the first search for text inside a name on: a large directory in
    // the background, its searches meanwhile answered by the engine alone. Time that first search
    // (a common letter, as an operator starts typing), a term found nowhere while the copy is made
    // (every row is read), and the copy itself until it is ready.
    {
        QElapsedTimer t;
        t.start();
        state.incremental = true;
        const double first = firstScreenMs(command, model, {{}, QStringLiteral("и")});
        report("search_copy_build", first, "ms");
        // Typed, the search has a keystroke's time while the copy is made (its result is cut short
        // and completed once the copy is ready); beside it, the same search answered whole by the
        // engine, as a search that is not typed is.
        const double nowhere = firstScreenMs(command, model, {{}, QStringLiteral("жжжжж")});
        report("search_nowhere_while_copying", nowhere, "ms");
        std::fprintf(stdout, "# typed while copying: %s\n", query.isCut() ? "cut short" : "whole");
        state.incremental = false;
        const double whole = firstScreenMs(command, model, {{}, QStringLiteral("жжжжж")});
        state.incremental = true;
        report("search_nowhere_while_copying_engine", whole, "ms");
        waitForSearchCopy(db, QString());
        report("search_copy_ready", msSince(t), "ms");
        waitForSearchCopy(db);
        report("search_index_build", msSince(t), "ms");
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
        // Other combinations of the search form, found together through the folded copy.
        {"subscriber_street",
         false,
         {{{}, QStringLiteral("иван"), QStringLiteral("л")},
          {{}, QStringLiteral("иван"), QStringLiteral("ле")},
          {{}, QStringLiteral("иван"), QStringLiteral("лен")}}},
        {"phone_apartment",
         false,
         {{QStringLiteral("9"), {}, {}, {}, QStringLiteral("1")},
          {QStringLiteral("94"), {}, {}, {}, QStringLiteral("1")},
          {QStringLiteral("941"), {}, {}, {}, QStringLiteral("1")},
          {QStringLiteral("9"), {}, {}, {}, QStringLiteral("12")}}},
        {"street_house",
         false,
         {{{}, {}, QStringLiteral("львова"), QStringLiteral("5")},
          {{}, {}, QStringLiteral("л"), QStringLiteral("1")},
          {{}, {}, QStringLiteral("лес"), QStringLiteral("12")}}},
        {"street_house_apartment",
         false,
         {{{}, {}, QStringLiteral("львова"), QStringLiteral("5"), QStringLiteral("1")},
          {{}, {}, QStringLiteral("ая"), QStringLiteral("1"), QStringLiteral("1")},
          {{}, {}, QStringLiteral("л"), QStringLiteral("2"), QStringLiteral("15")}}},
        {"subscriber_house_apartment",
         false,
         {{{}, QStringLiteral("ов"), {}, QStringLiteral("1"), QStringLiteral("1")},
          {{}, QStringLiteral("иван"), {}, QStringLiteral("12"), QStringLiteral("5")}}},
        {"phone_subscriber_street_house_apartment",
         false,
         {{QStringLiteral("9"), QStringLiteral("ов"), QStringLiteral("а"), QStringLiteral("1"),
           QStringLiteral("1")}}},
        {"strict_street_house",
         true,
         {{{}, {}, QStringLiteral("Чернова"), QStringLiteral("28")},
          {{}, {}, QStringLiteral("Новая Советская"), QStringLiteral("1")}}},
        {"strict_house_apartment", true, {{{}, {}, {}, QStringLiteral("1"), QStringLiteral("1")}}},
    };
    // A combination of fields as the bench names it: the typed texts, « » between them.
    const auto combination = [](const search::SearchFields& f) {
        QStringList typed;
        for (const QString& text : {f.tel, f.fio, f.ul, f.dom, f.kv})
            typed.append(text);
        return typed.join(QStringLiteral("» «"));
    };
    const auto fieldCount = [](const search::SearchFields& f) {
        int n = 0;
        for (const QString* text : {&f.tel, &f.fio, &f.ul, &f.dom, &f.kv})
            n += text->isEmpty() ? 0 : 1;
        return n;
    };
    double combinedWorst = 0;
    search::SearchFields combinedHardest;
    bool combinedHardestStrict = false;
    double worst = 0;
    QString worstTerm;
    for (const Sequence& seq : sequences) {
        state.strict = seq.strict;
        std::vector<double> times;
        qsizetype rows = 0;
        for (const search::SearchFields& fields : seq.steps) {
            for (int r = 0; r < runs; ++r) {
                const double ms = firstScreenMs(command, model, fields);
                times.push_back(ms);
                if (ms > worst && !fields.fio.isEmpty() && fieldCount(fields) == 1) {
                    worst = ms;
                    worstTerm = fields.fio;
                }
            }
            rows = query.recordCount();
            // A step of several fields counts by the median of its runs, as the hardest terms below
            // do: one run held up by another program on the machine is not the search's own time.
            const double stepMs = median(std::vector<double>(times.end() - runs, times.end()));
            if (fieldCount(fields) >= 2 && stepMs > combinedWorst) {
                combinedWorst = stepMs;
                combinedHardest = fields;
                combinedHardestStrict = seq.strict;
            }
            if (qEnvironmentVariableIsSet("NOMERIX_BENCH_VERBOSE"))
                std::fprintf(stdout, "# %s «%s»: median %.2f ms, worst %.2f ms, %lld rows reached\n",
                             seq.name, combination(fields).toUtf8().constData(), stepMs,
                             *std::max_element(times.end() - runs, times.end()),
                             static_cast<long long>(rows));
        }
        const std::string base = std::string("keystroke_") + seq.name;
        report((base + "_median").c_str(), median(times), "ms");
        report((base + "_worst").c_str(), *std::max_element(times.begin(), times.end()), "ms");
        report((base + "_rows_reached").c_str(), double(rows), "rows");
    }

    // The first screen of the hardest terms for the index: single letters and pairs, common and
    // rare names, terms found nowhere, letters no row holds, and terms whose pieces are common but
    // never side by side.
    struct HardTerm {
        bool street;
        const char16_t* text;
    };
    const HardTerm hardTerms[] = {
        {false, u"и"},        {false, u"а"},       {false, u" "},         {false, u"."},
        {false, u"ъ"},        {false, u"ив"},      {false, u"ов"},        {false, u"на "},
        {false, u"иван"},     {false, u"вна "},    {false, u"ова и"},     {false, u"вич а"},
        {false, u"вна а"},    {false, u"ович "},   {false, u"овна п"},    {false, u"рыбаков п"},
        {false, u"жжжжж"},    {false, u"q"},       {false, u"ivan"},      {false, u"ё"},
        {false, u"ов ив"},    {false, u"ев ан"},   {false, u"ина ан"},    {false, u"ая о"},
        {true, u"л"},         {true, u"ле"},       {true, u"лес"},        {true, u"ая"},
        {true, u"ая у"},      {true, u"вна "},     {true, u"жжжжж"},      {true, u"ская л"},
        {false, u"ович а"},   {false, u"ова ив"},  {false, u"вна ив"},    {false, u"евич ан"},
        {false, u"ова анна"}, {false, u"ич иван"}, {false, u"ов иван и"}, {false, u"ооо \"а"},
    };
    state.strict = false;
    double hardWorst = 0;
    const HardTerm* hardest = &hardTerms[0];
    for (const HardTerm& term : hardTerms) {
        search::SearchFields fields;
        (term.street ? fields.ul : fields.fio) = QString::fromUtf16(term.text);
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            times.push_back(firstScreenMs(command, model, fields));
        }
        const double ms = median(times);
        if (ms > hardWorst) {
            hardWorst = ms;
            hardest = &term;
        }
    }
    // The same subscriber terms with the result sorted by the subscriber's title marker, both ways,
    // and surnames whose rows all stand at one end of that order.
    search::Resort resort(store::baseStatement());
    double sortedWorst = 0;
    QString sortedHardest;
    const char16_t* sortedTerms[] = {u"яблонск", u"шевченко", u"баранов", u"белых", u"щукин п"};
    std::vector<QString> subscriberTerms;
    for (const HardTerm& term : hardTerms)
        if (!term.street)
            subscriberTerms.push_back(QString::fromUtf16(term.text));
    for (const char16_t* text : sortedTerms)
        subscriberTerms.push_back(QString::fromUtf16(text));
    for (const QString& text : subscriberTerms) {
        command.run({{}, text});
        for (const bool descending : {false, true}) {
            const QList<search::SortMarking::Entry> entries{
                {QStringLiteral("FIO"), descending ? search::SortMarking::Marker::Descending
                                                   : search::SortMarking::Marker::Ascending}};
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                resort.run(query, state, entries);
                const int shown = std::min(kScreenRows, model.rowCount());
                for (int row = 0; row < shown; ++row)
                    for (int col = 0; col < model.columnCount(); ++col)
                        (void)model.data(model.index(row, col));
                times.push_back(msSince(t));
            }
            const double ms = median(times);
            if (qEnvironmentVariableIsSet("NOMERIX_BENCH_VERBOSE"))
                std::fprintf(stdout, "# sorted %s %s: %.2f ms, %lld rows\n", text.toUtf8().constData(),
                             descending ? "desc" : "asc", ms, static_cast<long long>(query.recordCount()));
            if (ms > sortedWorst) {
                sortedWorst = ms;
                sortedHardest = text + (descending ? QStringLiteral(" (DESC)") : QStringLiteral(" (ASC)"));
            }
        }
    }
    // The program's memory, before the buffers of the reference scans below are made.
    const double peakWithSearch = peakRssMb();
    std::string names = foldedNames(db);
    const double limit = scanMs(names, worstTerm, runs);
    report("scan_limit_memmem", limit, "ms");
    report("worst_keystroke_vs_scan_limit", limit > 0 ? worst / limit : 0, "x");

    qint64 rows = 0;
    {
        store::Statement count(db.handle(), QStringLiteral("SELECT count(*) FROM AB_DATA"));
        if (count.step())
            rows = count.integer(0);
    }
    const std::string size = rows >= 1'000'000 ? std::to_string((rows + 500'000) / 1'000'000) + "m"
                                               : std::to_string(rows / 1000) + "k";
    std::fprintf(stdout, "# hardest term: %s «%s»\n", hardest->street ? "UL" : "FIO",
                 QString::fromUtf16(hardest->text).toUtf8().constData());
    report(("keystroke_worst_" + size).c_str(), hardWorst, "ms");
    const double hardScan = scanMs(hardest->street ? foldedNames(db, QStringLiteral("UL")) : names,
                                   QString::fromUtf16(hardest->text), runs);
    report("keystroke_worst_scan_memmem", hardScan, "ms");
    report("keystroke_worst_vs_scan", hardScan > 0 ? hardWorst / hardScan : 0, "x");
    std::string().swap(names); // the reference's buffer is not the program's memory
    std::fprintf(stdout, "# hardest sorted term: FIO «%s»\n", sortedHardest.toUtf8().constData());
    report(("keystroke_sorted_worst_" + size).c_str(), sortedWorst, "ms");
    // The slowest combination of fields, beside the same statement answered by the engine alone
    // (its indexes, no folded copy), as it was answered before the copy held every field.
    {
        const search::BuiltConditions built =
            search::buildConditions(combinedHardest, combinedHardestStrict, false);
        const store::TranslatedSql t = store::JetTranslator::translate(
            store::SqlText::joinLines({store::SqlText(store::baseStatement()),
                                       store::SqlText(QStringLiteral("WHERE ")), built.conditions}));
        std::fprintf(stdout, "# hardest combination%s: «%s»\n", combinedHardestStrict ? " (strict)" : "",
                     combination(combinedHardest).toUtf8().constData());
        report(("keystroke_combined_worst_" + size).c_str(), combinedWorst, "ms");
        report("keystroke_combined_worst_engine_alone", engineFirstScreenMs(db, t, runs, kScreenRows), "ms");
    }
    {
        store::Statement bytes(db.handle(),
                               QStringLiteral("SELECT folded_bytes('index'), folded_bytes('copy')"));
        if (bytes.step() && rows > 0) {
            report("search_index_bytes_per_row", double(bytes.integer(0)) / double(rows), "B");
            report("search_copy_bytes_per_row", double(bytes.integer(1)) / double(rows), "B");
        }
    }
    report("peak_rss_with_search", peakWithSearch, "MB");

    // Another program changes 1,000 rows (600 subscribers renamed, 300 rows added, 100 deleted)
    // while the operator goes on typing (a keystroke every 20 ms): the window reads the rows the
    // file's change feed names and offers them, without copying the directory again. How long
    // until the new names are found, and the slowest keystroke meanwhile; then, as the reference,
    // the same after a change the feed cannot describe (the file's feed identity renewed, as after
    // a load), which makes the copy again.
    const auto copiesMade = [&db] {
        store::Statement copies(db.handle(), QStringLiteral("SELECT folded_state('copies')"));
        return copies.step() ? copies.integer(0) : -1;
    };
    const auto typeUntilServed = [&](const QByteArray& sql, const QString& marker, bool& found) {
        sqlite3* other = store::openDirectoryFile(fileName, false, false);
        sqlite3_exec(other, sql.constData(), nullptr, nullptr, nullptr);
        sqlite3_close_v2(other);
        QElapsedTimer t;
        t.start();
        double longest = 0;
        double served = -1;
        const QString typed[] = {marker, QStringLiteral("ива"), QStringLiteral("иван"),
                                 QStringLiteral("рыбаков п")};
        for (int i = 0;; ++i) {
            const double ms = firstScreenMs(command, model, {{}, typed[i % 4]});
            longest = std::max(longest, ms);
            if (qEnvironmentVariableIsSet("NOMERIX_BENCH_VERBOSE"))
                std::fprintf(stdout, "# %.0f ms: «%s» %.2f ms, %d rows%s\n", msSince(t),
                             typed[i % 4].toUtf8().constData(), ms, model.rowCount(),
                             query.isCut() ? ", cut short" : "");
            if (i % 4 == 0 && served < 0 && model.rowCount() >= kScreenRows)
                served = msSince(t);
            store::Statement ready(db.handle(), QStringLiteral("SELECT folded_state('index')"));
            if (i >= 12 && served >= 0 && (!ready.step() || ready.integer(0) >= 0))
                break;
            QThread::msleep(20);
        }
        found = served >= 0;
        return std::tuple{served, longest, msSince(t)};
    };
    // The rows the first change below deletes, kept to be put back at the end.
    const QByteArray deletedRows = "SELECT rowid FROM AB_DATA WHERE rowid % 1900 = 11 LIMIT 100";
    std::vector<std::vector<QVariant>> deleted;
    {
        store::Statement kept(db.handle(), QStringLiteral("SELECT rowid, TEL, FIO, ID_UL, UL, DOM, KV FROM"
                                                          " AB_DATA WHERE rowid IN (") +
                                               QString::fromUtf8(deletedRows) + u')');
        while (kept.step()) {
            deleted.emplace_back();
            for (int c = 0; c < 7; ++c)
                deleted.back().push_back(kept.value(c));
        }
    }
    {
        const qint64 copiesBefore = copiesMade();
        bool found = false;
        const auto [served, longest, ready] = typeUntilServed(
            QByteArray("BEGIN;"
                       "UPDATE AB_DATA SET FIO = 'Ёжиковский ' || coalesce(FIO, '') WHERE rowid IN"
                       " (SELECT rowid FROM AB_DATA WHERE rowid % 1500 = 7 LIMIT 600);"
                       "INSERT INTO AB_DATA (TEL, FIO, ID_UL, UL, DOM, KV)"
                       " SELECT TEL, 'Ёжиковская ' || coalesce(FIO, ''), ID_UL, UL, DOM, KV"
                       " FROM AB_DATA WHERE rowid % 1700 = 3 LIMIT 300;"
                       "DELETE FROM AB_DATA WHERE rowid IN (") +
                deletedRows + ");COMMIT",
            QStringLiteral("ёжиковск"), found);
        (void)ready;
        const qint64 copies = copiesMade() - copiesBefore;
        query.last();
        std::fprintf(stdout, "# 1,000 rows changed by another program: %lld found, %lld copies made\n",
                     static_cast<long long>(found ? query.recordCount() : 0), static_cast<long long>(copies));
        report("search_rebuild_after_other_program", served, "ms");
        report("search_rebuild_longest_keystroke", longest, "ms");
        report("search_rebuild_copies_made", double(copies), "copies");
    }
    {
        bool found = false;
        const double before = rssMb();
        resetPeakRss();
        const auto [served, longest, ready] =
            typeUntilServed("BEGIN;"
                            "UPDATE NX_FEED_FILE SET FILE_ID = lower(hex(randomblob(16)));"
                            "UPDATE AB_DATA SET FIO = 'Ёжиковский ' || coalesce(FIO, '') WHERE rowid IN"
                            " (SELECT rowid FROM AB_DATA WHERE rowid % 1500 = 8 LIMIT 1000);"
                            "COMMIT",
                            QStringLiteral("ёжиковск"), found);
        // The copy made again is what the feed spares: from the change until it and its indexes serve.
        std::fprintf(stdout, "# the copy made again: new names found after %.1f ms%s\n", served,
                     found ? "" : " (never)");
        report("search_full_rebuild_after_other_program", ready, "ms");
        report("search_full_rebuild_longest_keystroke", longest, "ms");
        std::fprintf(stdout, "# memory before the copy was made again: %.0f MB\n", before);
        report("peak_rss_full_rebuild", peakRssMb(), "MB");
    }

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
    query.close();
    removeMarkedRows(fileName);
    {
        store::Statement put(
            db.handle(),
            QStringLiteral("INSERT OR IGNORE INTO AB_DATA"
                           " (rowid, TEL, FIO, ID_UL, UL, DOM, KV) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            QStringList(7));
        for (const std::vector<QVariant>& row : deleted) {
            for (int c = 0; c < 7; ++c)
                put.bind(c + 1, row[size_t(c)]);
            put.step();
            put.reset();
        }
    }
}
