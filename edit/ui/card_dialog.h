#pragma once

#include "search/ui/grid_options.h"
#include "store/record.h"

#include <QDialog>

class QLabel;

namespace edit {

// The subscriber card: a read-only view of one record in large, labelled form. It has no buttons
// and takes no keyboard focus; Esc closes it and every other key is ignored.
class TFormCard final : public QDialog {
    Q_OBJECT
public:
    TFormCard(const store::Record& record, const search::ColouredFont& font, QWidget* parent = nullptr);

    QLabel* value(const char16_t* name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    search::ColouredFont m_font;
    QLabel* m_tel = nullptr;
    QLabel* m_abonent = nullptr;
    QLabel* m_ulitsa = nullptr;
    QLabel* m_dom = nullptr;
    QLabel* m_kv = nullptr;
};

} // namespace edit
