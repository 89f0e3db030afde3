/*
 * Builds, for the shell tests, a main window started on a four-row directory, passing the
 * switches, the read-only flag and the rows on to WindowFixture; with every argument left at its
 * default it starts writable with no switches.
 */
#pragma once

#include "support/window_fixture.h"

#include "app/main_window.h"

#include <QAction>
#include <QLineEdit>

#include <memory>

// A started main window on a small directory, for the tests of the window's shell.
struct ShellStart : WindowFixture {
    explicit ShellStart(const QStringList& args = {}, bool cd = false,
                        const std::vector<TestRecord>& rows = defaultRows())
        : WindowFixture(rows, args, cd) {}

    // Two rows each share the prefixes 223 and 556, and the second row's last field is empty.
    static std::vector<TestRecord> defaultRows() {
        return {
            {u"2231111"_qs, u"Иванов Иван Иванович"_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
            {u"2232222"_qs, u"ООО \"Ромашка\""_qs, u"пр."_qs, u"Мира"_qs, u"7а"_qs, QString()},
            {u"5563333"_qs, u"Фёдорова Алёна"_qs, u"пер."_qs, u"Садовый"_qs, u"120к1"_qs, u"44"_qs},
            {u"5564444"_qs, u"Петров Пётр"_qs, u"ул."_qs, u"Садовая"_qs, u"3"_qs, u"1"_qs},
        };
    }
};
