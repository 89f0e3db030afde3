/*
 * Records every box and dialog a test's code raises and answers them from queues the test fills in
 * advance. message keeps each box and calls onMessage before answering, taking a queued button
 * only when the box offers more than its default one. openFile and saveFile share one queue of
 * paths with a matching queue of filters, and chooseFolder has its own. The destructor fails the
 * test for any queued answer that no box or dialog consumed.
 */
#include "scripted_operator.h"

#include <gtest/gtest.h>

ScriptedOperator::~ScriptedOperator() {
    EXPECT_TRUE(m_answers.empty()) << "answers left that no box asked for: " << m_answers.size();
    EXPECT_TRUE(m_files.empty()) << "file answers left that no dialog asked for";
    EXPECT_TRUE(m_folders.empty()) << "folder answers left that no dialog asked for";
}

QStringList ScriptedOperator::texts() const {
    QStringList out;
    for (const Box& b : m_boxes)
        out.append(b.text);
    return out;
}

store::OperatorPort::Button ScriptedOperator::message(const QString& text, const QString& caption, Icon icon,
                                                      Buttons buttons, Button defaultButton) {
    m_boxes.append(Box{text, caption, icon, buttons, defaultButton});
    if (onMessage)
        onMessage(text);
    // A box with one button has nothing to ask: queued answers are for questions.
    if (m_answers.empty() || buttons == Buttons(defaultButton))
        return defaultButton;
    const Button b = m_answers.front();
    m_answers.pop_front();
    // A queued answer must be one of the box's buttons, so a script that falls out of step with
    // the boxes fails here rather than passing silently.
    EXPECT_TRUE(buttons.testFlag(b)) << "answered with a button the box does not have: "
                                     << text.toStdString();
    return b;
}

std::optional<QString> ScriptedOperator::openFile(const FileDialog& dialog) {
    return saveFile(dialog, nullptr);
}

std::optional<QString> ScriptedOperator::saveFile(const FileDialog& dialog, int* filter) {
    fileDialogs.append(dialog);
    if (m_files.empty())
        return std::nullopt;
    const QString a = m_files.front();
    m_files.pop_front();
    if (filter)
        *filter = m_filters.front();
    // answerFile always pushes a path and a filter together, so the filter is popped even when
    // openFile passes no pointer; this keeps the two queues in step.
    m_filters.pop_front();
    // A null text is how answerFile stores a std::nullopt answer, so the dialog reports a cancel.
    return a.isNull() ? std::nullopt : std::optional<QString>(a);
}

std::optional<QString> ScriptedOperator::chooseFolder(const FolderDialog& dialog) {
    folderDialogs.append(dialog);
    if (m_folders.empty())
        return std::nullopt;
    const QString a = m_folders.front();
    m_folders.pop_front();
    return a.isNull() ? std::nullopt : std::optional<QString>(a);
}
