#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace admin {

// One AB_DATA row; a null text is a missing value (stored as NULL).
struct SampleRecord {
    QString tel, fio, idUl, ul, dom, kv;
};

// A small, fast pseudo-random source with a fixed algorithm, so that a seed gives the same
// directory on every machine and library version (the standard distributions do not promise that).
class Random final {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed) {}
    std::uint64_t next();
    // A number in [0, n); n below 2^32.
    std::uint32_t below(std::uint32_t n) { return std::uint32_t(((next() >> 32) * n) >> 32); }
    bool chance(double p) { return double(next() >> 11) * 0x1.0p-53 < p; }
    template <typename List> const auto& pick(const List& list) {
        return list[below(std::uint32_t(list.size()))];
    }

private:
    std::uint64_t m_state;
};

// The streets of Вельград: about 1,500 names built from name parts, the same for every seed.
struct Street {
    QString kind; // ID_UL: "ул.", "пер.", "пр.", "бул.", "пл.", "шос."
    QString name; // UL
    int weight;   // how many residents the street has, relative to the others
    bool privateHouses;
};
const std::vector<Street>& velgradStreets();

// A realistic sample of the city's directory, row by row: people ("Иванов Иван Иванович",
// "Иванова А.П."), about one row in five an organisation, addresses on the city's streets, 6- and
// 7-digit numbers (8-digit ones past 8,800,000 rows) with about 0.5% of them shared by two records, a few
// missing values. Every row is drawn independently, so the rows come in no particular order. The same seed
// gives the same rows.
class SampleGenerator final {
public:
    SampleGenerator(std::int64_t rows, std::uint64_t seed);

    // The largest sample: every row but the shared ones needs a number of its own (7-digit ones
    // first, then 8-digit ones).
    static constexpr std::int64_t kMaxRows = 20'000'000;

    bool atEnd() const { return m_emitted >= m_rows; }
    SampleRecord next();

private:
    struct Pending {
        std::int64_t due;
        SampleRecord record;
    };
    // familyOf: the surname (masculine form) of a relative, else one is drawn.
    SampleRecord person(const Street* street, const QString* familyOf = nullptr);
    SampleRecord organisation(const Street* street);
    QString phoneNumber(std::uint32_t index) const;
    QString house(bool privateHouse);
    void placeAt(SampleRecord& r, const Street* street, bool withApartment);
    SampleRecord partnerOf(const SampleRecord& r, bool organisationRow);

    std::int64_t m_rows;
    std::int64_t m_emitted = 0;
    Random m_random;
    std::uint64_t m_key;
    std::uint32_t m_numbersUsed = 0;
    std::vector<Pending> m_pending; // second records of shared numbers, emitted a little later
    std::vector<int> m_streetCumulative;
    QString m_lastFamily; // the surname, or the organisation without its department, last drawn
};

} // namespace admin
