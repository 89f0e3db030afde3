/*
 * Registers on a connection the RU collation, a LIKE replacement, the jet_first and jet_last
 * aggregates, and the folded scan. Each callback only adapts the engine's values to
 * text::compareRussian, to JetPattern or to a duplicated sqlite3_value. Registration stops at the
 * first failure and returns its code.
 */
#include "sqlite_functions.h"

#include "folded_scan.h"
#include "jet_like.h"
#include "text_fold.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string_view>

namespace store {
namespace {

int collateRussian(void*, int na, const void* a, int nb, const void* b) {
    // Both sides are UTF-8 bytes of the given lengths, as registered with SQLITE_UTF8.
    return text::compareRussian(std::string_view(static_cast<const char*>(a), size_t(na)),
                                std::string_view(static_cast<const char*>(b), size_t(nb)));
}

std::string_view textOf(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, size_t(sqlite3_value_bytes(v))) : std::string_view();
}

void deletePattern(void* p) {
    delete static_cast<JetPattern*>(p);
}

// like(pattern, value): the engine's LIKE operator calls it with the pattern first.
void likeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return; // NULL: a missing value matches no pattern
    // The compiled pattern is cached as auxiliary data on argument 0, so a pattern that stays
    // constant across rows is compiled once per statement; an invalid pattern becomes an SQL
    // error.
    auto* pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        try {
            pattern = new JetPattern(textOf(argv[0]));
        } catch (const std::invalid_argument& e) {
            sqlite3_result_error(ctx, e.what(), -1);
            return;
        }
        sqlite3_set_auxdata(ctx, 0, pattern, deletePattern);
        // The engine may drop the compiled pattern at once; keep using it for this call.
        pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 0));
        // When the engine did not keep it, the pattern handed to set_auxdata has already been
        // deleted, so it is compiled again just for this call.
        if (!pattern) {
            try {
                const JetPattern once(textOf(argv[0]));
                sqlite3_result_int(ctx, once.matches(textOf(argv[1])) ? 1 : 0);
            } catch (const std::invalid_argument& e) {
                sqlite3_result_error(ctx, e.what(), -1);
            }
            return;
        }
    }
    sqlite3_result_int(ctx, pattern->matches(textOf(argv[1])) ? 1 : 0);
}

struct FirstState {
    sqlite3_value* value;
    bool seen;
};

void firstStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The context is zeroed on first use, so value starts null and seen false; only the first
    // row's value is kept, duplicated because argv values do not outlive the call.
    auto* state = static_cast<FirstState*>(sqlite3_aggregate_context(ctx, sizeof(FirstState)));
    if (!state || state->seen)
        return;
    state->value = sqlite3_value_dup(argv[0]);
    state->seen = true;
}

void lastStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* state = static_cast<FirstState*>(sqlite3_aggregate_context(ctx, sizeof(FirstState)));
    if (!state)
        return;
    // Freeing null on the first row does nothing; each later row replaces the kept value, so the
    // group's last row wins.
    sqlite3_value_free(state->value);
    state->value = sqlite3_value_dup(argv[0]);
    state->seen = true;
}

void firstFinal(sqlite3_context* ctx) {
    // Size 0 returns null when no row was stepped, so an empty group yields NULL; the engine
    // copies the result before the value is freed.
    auto* state = static_cast<FirstState*>(sqlite3_aggregate_context(ctx, 0));
    if (!state || !state->seen)
        return;
    sqlite3_result_value(ctx, state->value);
    sqlite3_value_free(state->value);
}

} // namespace

int registerDirectoryFunctions(sqlite3* db) {
    int rc = sqlite3_create_collation_v2(db, "RU", SQLITE_UTF8, nullptr, collateRussian, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        likeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "jet_first", 1, SQLITE_UTF8, nullptr, nullptr, firstStep,
                                        firstFinal, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "jet_last", 1, SQLITE_UTF8, nullptr, nullptr, lastStep,
                                        firstFinal, nullptr);
    if (rc == SQLITE_OK)
        rc = registerFoldedScan(db);
    return rc;
}

} // namespace store
