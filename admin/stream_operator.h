#pragma once

#include "store/operator_port.h"

#include <cstdio>

namespace admin {

// The operator of programs without a window: boxes become lines on a stream, nothing is asked
// (every question gets its default answer) and no file is chosen.
class StreamOperator final : public store::OperatorPort {
public:
    // Every box on err; every question gets its default answer.
    explicit StreamOperator(std::FILE* err)
        : m_out(err)
        , m_err(err) {}
    // Error boxes on err, the others on out; with answerOk a question that offers OK is answered OK,
    // so that a scheduled command goes on.
    StreamOperator(std::FILE* out, std::FILE* err, bool answerOk)
        : m_out(out)
        , m_err(err)
        , m_answerOk(answerOk) {}
    Button message(const QString& text, const QString&, Icon icon, Buttons buttons,
                   Button defaultButton) override {
        const QString line = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + u'\n';
        std::fputs(line.toUtf8().constData(), icon == Icon::Error ? m_err : m_out);
        return m_answerOk && (buttons & Ok) ? Ok : defaultButton;
    }
    std::optional<QString> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialog&, int*) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderDialog&) override { return std::nullopt; }
    bool openDocument(const QString&) override { return true; }

private:
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_answerOk = false;
};

} // namespace admin
