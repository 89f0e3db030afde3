#pragma once

#include "qt_printers.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

// A directory file with the real schema in a temporary folder.
struct TestRecord {
    QString tel, fio, idUl, ul, dom, kv;
};

class TestDb final {
public:
    // Creates nomerix.mdb with the schema, the given rows (empty texts stored as missing values)
    // and DBVER rows (IND_VER, VER).
    explicit TestDb(const std::vector<TestRecord>& rows = {},
                    const std::vector<std::pair<int, QString>>& versions = {
                        {1, QStringLiteral("01.12.2026")}});

    QString folder() const { return m_dir.path(); }
    QString file() const { return m_dir.filePath(QStringLiteral("nomerix.mdb")); }

    // Runs raw SQL on the file through a separate connection (for set-up and checks).
    void exec(const QString& sql) const;
    qint64 count(const QString& table) const;

private:
    QTemporaryDir m_dir;
};
