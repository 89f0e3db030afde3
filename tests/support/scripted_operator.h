#pragma once

#include "store/operator_port.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

// The operator of the tests: records every box and dialog, answers questions (boxes with more than
// one button) from a queue (the default button when nothing is queued) and dialogs from their own queues. A
// queued answer that was never asked for fails the test when the operator is destroyed.
class ScriptedOperator final : public store::OperatorPort {
public:
    struct Box {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
        Button defaultButton;
    };

    ~ScriptedOperator() override;

    void answer(Button button) { m_answers.push_back(button); }
    // std::nullopt cancels the dialog. filter: the filter a save dialog reports as chosen.
    void answerFile(const std::optional<QString>& path, int filter = 0) {
        m_files.push_back(path.value_or(QString()));
        m_filters.push_back(filter);
    }
    void answerFolder(const std::optional<QString>& path) { m_folders.push_back(path.value_or(QString())); }

    const QList<Box>& boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

    Button message(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                   Button defaultButton) override;
    std::optional<QString> openFile(const FileDialog& dialog) override;
    std::optional<QString> saveFile(const FileDialog& dialog, int* filter) override;
    std::optional<QString> chooseFolder(const FolderDialog& dialog) override;
    bool openDocument(const QString& path) override {
        openedDocuments.append(path);
        return documentsOpen;
    }

    // Called with each box's text as it is asked, before it is answered: a test acts at a moment
    // inside the command that asks it.
    std::function<void(const QString& text)> onMessage;

    QList<FileDialog> fileDialogs;
    QList<FolderDialog> folderDialogs;
    QStringList openedDocuments;
    bool documentsOpen = true; // false: the desktop has no program to open a document with

private:
    QList<Box> m_boxes;
    std::deque<Button> m_answers;
    std::deque<QString> m_files; // a null text cancels
    std::deque<int> m_filters;
    std::deque<QString> m_folders;
};
