/*
 * Declares the widget side of the operator port: message boxes, file and folder dialogs, and
 * opening a document. Their parent window can be set after construction.
 */
#pragma once

#include "store/operator_port.h"

class QWidget;

namespace app {

// The operator port of the running program: message boxes and file dialogs.
class WidgetOperator final : public store::OperatorPort {
public:
    explicit WidgetOperator(QWidget* parent = nullptr)
        : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    Button message(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                   Button defaultButton) override;
    std::optional<QString> openFile(const FileDialog& dialog) override;
    std::optional<QString> saveFile(const FileDialog& dialog, int* filter) override;
    std::optional<QString> chooseFolder(const FolderDialog& dialog) override;
    bool openDocument(const QString& path) override;

private:
    // Null until a parent is given; boxes and dialogs are then made without a parent window.
    QWidget* m_parent;
};

} // namespace app
