#pragma once

#include "store/operator_port.h"

#include <cstdio>

namespace admin {

// The operator of programs without a window: boxes become lines on a stream, nothing is asked
// (every question gets its default answer) and no file is chosen.
class StreamOperator final : public store::OperatorPort {
public:
    explicit StreamOperator(std::FILE* err)
        : m_err(err) {}
    Button message(const QString& text, const QString&, Icon, Buttons, Button defaultButton) override {
        std::fputs(
            (QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + u'\n').toUtf8().constData(),
            m_err);
        return defaultButton;
    }
    std::optional<QString> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialog&, int*) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderDialog&) override { return std::nullopt; }
    void openDocument(const QString&) override {}

private:
    std::FILE* m_err;
};

} // namespace admin
