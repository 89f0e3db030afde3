// nomerix-db: the administration tool of the directory file.
#include "directory_file.h"
#include "directory_search.h"
#include "exchange_commands.h"
#include "sample_generator.h"
#include "tsv_loader.h"

#include "store/database.h"
#include "store/engine_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <optional>

namespace {

enum ExitCode { Success = 0, Failure = 1, BadArguments = 2 };

void print(std::FILE* to, const QString& text) {
    std::fputs((text + u'\n').toUtf8().constData(), to);
}

int usage() {
    print(stderr, QStringLiteral(
                      "Использование:\n"
                      "  nomerix-db create FILE                       новый пустой справочник\n"
                      "  nomerix-db sample FILE --rows N [--seed S]   новый справочник с примером данных\n"
                      "  nomerix-db load FILE TSV                     добавить записи из файла TSV\n"
                      "  nomerix-db info FILE                         число записей и версия\n"
                      "  nomerix-db search FILE [--tel T] [--fio F] [--street S] [--dom D] [--kv K]\n"
                      "             [--strict] [--list]               поиск, как в окне программы\n"
                      "  nomerix-db export FILE OUT.txt [ПАРАМЕТРЫ ПОИСКА]    экспорт, как в окне программы\n"
                      "  nomerix-db import FILE IN.txt [--skip-first-line]   импорт, как в окне программы\n"
                      "  nomerix-db save FILE OUT.{txt,csv,htm,rtf,xls,xlsx} [ПАРАМЕТРЫ ПОИСКА]\n"
                      "                                               сохранить результат с заголовками\n"
                      "  ПАРАМЕТРЫ ПОИСКА: те же, что у search"));
    return BadArguments;
}

QString seconds(const QElapsedTimer& timer) {
    return QString::number(double(timer.elapsed()) / 1000.0, 'f', 2) + QStringLiteral(" с");
}

template <typename T> std::optional<T> parseNumber(const QString& text) {
    bool ok = false;
    const auto value = text.toULongLong(&ok);
    if (!ok || value > std::uint64_t(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(value);
}

int create(const QStringList& args) {
    if (args.size() != 1)
        return usage();
    admin::createDirectoryFile(args[0]);
    print(stdout, QStringLiteral("Создан %1, версия %2").arg(args[0], admin::todaysVersion()));
    return Success;
}

int sample(const QStringList& args) {
    if (args.isEmpty())
        return usage();
    std::optional<std::int64_t> rows;
    std::uint64_t seed = 1;
    for (qsizetype i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return usage();
        if (args[i] == u"--rows") {
            rows = parseNumber<std::int64_t>(args[i + 1]);
            if (!rows)
                return usage();
        } else if (args[i] == u"--seed") {
            const auto s = parseNumber<std::uint64_t>(args[i + 1]);
            if (!s)
                return usage();
            seed = *s;
        } else {
            return usage();
        }
    }
    if (!rows)
        return usage();
    QElapsedTimer timer;
    timer.start();
    admin::createSampleFile(args[0], *rows, seed);
    print(stdout, QStringLiteral("Создан %1: %2 записей за %3").arg(args[0]).arg(*rows).arg(seconds(timer)));
    return Success;
}

int load(const QStringList& args) {
    if (args.size() != 2)
        return usage();
    if (!QFileInfo::exists(args[0])) {
        print(stderr, QStringLiteral("Нет файла: ") + args[0]);
        return Failure;
    }
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = store::openDirectoryFile(args[0], false, false);
    admin::LoadResult result;
    try {
        // A larger page cache keeps the seven indexes of AB_DATA in memory while rows are added.
        sqlite3_exec(db, "PRAGMA cache_size=-131072; PRAGMA threads=2", nullptr, nullptr, nullptr);
        result = admin::loadTsv(db, args[1]);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    const QString added = QStringLiteral("Добавлено записей: %1 за %2").arg(result.rows).arg(seconds(timer));
    if (!result.ok()) {
        print(stderr, QStringLiteral("Загрузка остановлена: ") + result.error);
        print(stderr, added);
        return Failure;
    }
    print(stdout, added);
    return Success;
}

int info(const QStringList& args) {
    if (args.size() != 1)
        return usage();
    const admin::DirectoryInfo i = admin::readDirectoryInfo(args[0]);
    print(stdout, QStringLiteral("AB_DATA  %1\nAB_TIZM  %2\nDBVER    %3\nВерсия   %4")
                      .arg(i.abData)
                      .arg(i.abTizm)
                      .arg(i.dbver)
                      .arg(i.version.isEmpty() ? QStringLiteral("(нет)") : i.version));
    return Success;
}

int runSearch(const QStringList& args) {
    if (args.isEmpty())
        return usage();
    search::SearchFields fields;
    bool strict = false;
    bool list = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--strict") {
            strict = true;
            continue;
        }
        if (a == u"--list") {
            list = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        const QString value = args[++i];
        if (a == u"--tel")
            fields.tel = value;
        else if (a == u"--fio")
            fields.fio = value;
        else if (a == u"--street")
            fields.ul = value;
        else if (a == u"--dom")
            fields.dom = value;
        else if (a == u"--kv")
            fields.kv = value;
        else
            return usage();
    }
    if (!QFileInfo::exists(args[0])) {
        print(stderr, QStringLiteral("Нет файла %1").arg(args[0]));
        return Failure;
    }
    return admin::searchDirectory(args[0], fields, strict, list, stdout, stderr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    try {
        if (command == u"create")
            return create(args);
        if (command == u"sample")
            return sample(args);
        if (command == u"load")
            return load(args);
        if (command == u"info")
            return info(args);
        if (command == u"search")
            return runSearch(args);
        if (command == u"export")
            return admin::exportCommand(args);
        if (command == u"import")
            return admin::importCommand(args);
        if (command == u"save")
            return admin::saveCommand(args);
        if (command == u"help" || command == u"--help" || command == u"-h") {
            usage();
            return Success;
        }
        return usage();
    } catch (const admin::AdminError& e) {
        print(stderr, e.message());
    } catch (const store::EngineError& e) {
        print(stderr, e.message());
    }
    return Failure;
}
