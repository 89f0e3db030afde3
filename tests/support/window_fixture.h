#pragma once

#include "scripted_operator.h"
#include "test_db.h"

#include "app/main_window.h"

#include <memory>

// Start-up options for the program beside a test directory: not on read-only media, no other
// instance running, the scripted operator answering.
inline app::StartupOptions testStartupOptions(const TestDb& db, ScriptedOperator& port) {
    app::StartupOptions options;
    options.programFolder = db.folder();
    options.programFile = db.folder() + QStringLiteral("/nomerix");
    options.isReadOnlyMedia = [](const QString&) {
        return false;
    };
    options.acquireInstance = [] {
        return true;
    };
    options.port = &port;
    return options;
}

// The main window started on a test directory, with the scripted operator answering.
struct WindowFixture {
    explicit WindowFixture(const std::vector<TestRecord>& rows, const QStringList& arguments = {},
                           bool readOnlyMedia = false)
        : db(rows)
        , options(testStartupOptions(db, port)) {
        options.arguments = arguments;
        options.isReadOnlyMedia = [readOnlyMedia](const QString&) {
            return readOnlyMedia;
        };
        window = std::make_unique<app::TFormMain>(options);
        window->show();
    }
    app::TFormMain& w() { return *window; }
    QAction* item(const char16_t* name) { return window->item(QString::fromUtf16(name)); }
    template <typename T = QWidget> T* widget(const char16_t* name) {
        return window->findChild<T*>(QString::fromUtf16(name));
    }

    TestDb db;
    ScriptedOperator port;
    app::StartupOptions options;
    std::unique_ptr<app::TFormMain> window;
};
