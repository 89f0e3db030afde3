/*
 * Reads the distinct street names by running a grouping statement on the given query and walking
 * its rows, passing each name to the optional callback as it is read.
 */
#include "street_list.h"

#include "store/query.h"

namespace search {

QStringList readStreetList(store::Query& query, const std::function<void(const QString&)>& onStreet) {
    QStringList streets;
    query.close();
    // Count of a column skips nulls, so the HAVING test drops the group whose street is null.
    query.setSql({QStringLiteral(
                      "SELECT DISTINCTROW First(AB_DATA.UL) AS [UL_Naim List], Count(AB_DATA.UL) AS Repeat"),
                  QStringLiteral("FROM AB_DATA"), QStringLiteral("GROUP BY AB_DATA.UL"),
                  QStringLiteral("HAVING (((Count(AB_DATA.UL))>=1))")});
    try {
        query.open();
        for (query.first(); !query.eof(); query.next()) {
            const QString street = query.text(QStringLiteral("UL_Naim List"));
            streets.append(street);
            if (onStreet)
                onStreet(street);
        }
    } catch (...) {
        query.close();
        throw;
    }
    query.close();
    return streets;
}

} // namespace search
