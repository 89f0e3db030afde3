#pragma once

#include <QDialog>

class QPushButton;

namespace app {

// The question of the first start, when the directory folder holds no directory: an empty
// directory, one filled with sample data, or an old directory file converted (offered only when
// the program can convert one). Closing the dialog is Cancel.
class FirstStartDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Cancel, Empty, Sample, Convert };

    FirstStartDialog(const QString& folder, bool offerConversion, QWidget* parent = nullptr);
    Choice choice() const { return m_choice; }

private:
    QPushButton* addChoice(const QString& name, const QString& text, Choice choice);

    Choice m_choice = Choice::Cancel;
};

} // namespace app
