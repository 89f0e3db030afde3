#pragma once

#include "support/admin_tool.h"
#include "support/eventually.h"

#include "server/pg_connection.h"
#include "server/throwaway_cluster.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Every test of the server works on a database of its own in one throwaway cluster per test
// program, made with nomerix-db server-init; replicas and files go in a temporary folder.
class ServerTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static server::ThrowawayCluster& cluster() { return *s_cluster; }
    // The test database's connection text, as the superuser or as another role.
    QString uri(const QString& user = QStringLiteral("postgres")) const;
    std::unique_ptr<server::PgConnection> connect(const QString& user = QStringLiteral("postgres")) const;
    // Runs statements as the superuser on the test database.
    void sql(const char* statements) const;
    // A login role in the operators' role (no password: the cluster trusts the loopback).
    void createOperator(const QString& name) const;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString replica() const { return path(QStringLiteral("nomerix.mdb")); }

    // Rows of a table, each as its columns joined by tabs (NULL as \N), sorted by the key.
    QStringList serverRows(const char* select) const;
    // The directory on the server and in a replica, in one comparable text each: every ab_data row
    // with its id, every ab_tizm row with its code, every dbver row.
    QStringList serverDirectory() const;
    static QStringList fileDirectory(const QString& file);

    QString m_database;

private:
    static server::ThrowawayCluster* s_cluster;
    QTemporaryDir m_dir;
};

// Reads a child's output until it holds text, the child ends, or timeoutMs passes; returns all
// of the standard output read so far.
QString readUntil(QProcess& process, QString& seen, const QString& text, int timeoutMs = 60'000);
