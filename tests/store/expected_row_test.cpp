// The check of the row an editor showed: by its six values in the directory file, by a row version
// where the store keeps one.
#include "store/expected_row.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The values an editor showed for key 7; the cases change only kv in the copy named other, which
// is enough for a check by values to fail.
const store::Record kShown{u"223"_qs, u"Иванов"_qs, u"ул."_qs, u"Садовая"_qs, u"1"_qs, {}};

// Returns the given row for key 7 and nothing for any other key, so a row built for a case is read
// under the key every expectation names.
store::RowReader readerOf(std::optional<store::StoredRow> row) {
    return [row](qint64 key) {
        return key == 7 ? row : std::nullopt;
    };
}

} // namespace

// A version check ignores the values: the same version with other values matches, while a newer
// version or a store keeping none fails.
TEST(ExpectedRow, ValuesOrVersionDecide) {
    store::Record other = kShown;
    other.kv = u"2"_qs;
    const struct {
        const char* name;
        store::ExpectedRow expected;
        std::optional<store::StoredRow> stored;
        bool matches;
    } cases[] = {
        {"same values", store::ExpectedRow::byValues(7, kShown), store::StoredRow{kShown, {}}, true},
        {"one value changed", store::ExpectedRow::byValues(7, kShown), store::StoredRow{other, {}}, false},
        {"gone", store::ExpectedRow::byValues(7, kShown), std::nullopt, false},
        {"same version, values differ from those shown", store::ExpectedRow::byVersion(7, 41, kShown),
         store::StoredRow{other, 41}, true},
        {"newer version, same values", store::ExpectedRow::byVersion(7, 41, kShown),
         store::StoredRow{kShown, 42}, false},
        {"version expected, none kept", store::ExpectedRow::byVersion(7, 41, kShown),
         store::StoredRow{kShown, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected.matches(c.stored), c.matches);
        if (c.matches) {
            // Every matching case has a stored row, so c.stored can be dereferenced here.
            EXPECT_EQ(c.expected.verify(readerOf(c.stored)).record, c.stored->record);
            continue;
        }
        // Each mismatch must throw RowConflict with the shared message, carrying the current
        // record, or none when the row is gone.
        try {
            c.expected.verify(readerOf(c.stored));
            ADD_FAILURE() << "no conflict";
        } catch (const store::RowConflict& conflict) {
            EXPECT_EQ(conflict.message(), store::rowChangedOrGoneMessage());
            EXPECT_EQ(conflict.current().has_value(), c.stored.has_value());
            if (c.stored) {
                EXPECT_EQ(*conflict.current(), c.stored->record);
            }
        }
    }
}
