/*
 * Decides whether a backup fits on the disk and builds the refusal text: backupSpaceProblem asks
 * the OS layer for the disk's figures and the database's size, and noSpaceText formats those
 * figures with the share that usedPercent rounds in whole numbers.
 */
#include "free_space.h"

#include <QLocale>

namespace maintenance {
namespace {

// Wide enough for a byte count times 100 on any disk.
__extension__ typedef __int128 Wide;

} // namespace

qint64 usedPercent(qint64 available, qint64 total) {
    // Whole numbers throughout: a double would misjudge a half on large disks.
    const Wide scaled = Wide(total - available) * 100;
    const Wide quotient = scaled / total;
    const Wide twiceRest = (scaled % total) * 2;
    // Exact ties go to the even quotient. With total 200 and available 199, scaled is 100,
    // quotient 0 and twiceRest 200, so 0 stays. With available 197, quotient is 1 with the same
    // tie, so 2 is returned.
    if (twiceRest > total || (twiceRest == total && quotient % 2 != 0))
        return qint64(quotient + 1);
    return qint64(quotient);
}

QString noSpaceText(const tools::DiskSpace& space) {
    const QLocale locale;
    return QStringLiteral("Не хватает свободного места на диске: ") + space.rootPath +
           QStringLiteral("\r\n") + QStringLiteral("Свободно: ") +
           QStringLiteral("%1").arg(locale.toString(space.available), 12) + QStringLiteral("\r\n") +
           QStringLiteral("Всего: ") + QStringLiteral("%1").arg(locale.toString(space.total), 12) +
           QStringLiteral("\r\n") + QString::number(usedPercent(space.available, space.total)) +
           QStringLiteral(" % использовано.");
}

std::optional<QString> backupSpaceProblem(const tools::OsFunctions& os, const QString& folder,
                                          const QString& database) {
    const tools::DiskSpace space = os.diskSpace(folder);
    if (!space.readable())
        return QStringLiteral("Не удалось узнать свободное место на диске, где лежит папка «%1».")
            .arg(folder);
    const qint64 size = os.GetFileSizeOf(database);
    // A database of 3 GB with 6 GB free is refused, since 6 is not more than 6; a negative size
    // skips the check.
    if (size >= 0 && 2 * size >= space.available)
        return noSpaceText(space);
    return std::nullopt;
}

} // namespace maintenance
