#pragma once

#include "tools/system_information.h"

#include <QDialog>
#include <QIcon>

#include <functional>

class QLabel;

namespace tools {

// The pictures of the About box: the OK button's glyph (cell 0 of the picture strip), the
// program's icon and a smaller picture laid over its corner.
struct AboutPictures {
    QIcon ok;
    QIcon program;
    QIcon small;
};

// The About box: the program's description, its version and the machine's memory, the latter two
// read afresh each time the box is shown.
class TAboutBox final : public QDialog {
    Q_OBJECT
public:
    TAboutBox(std::function<AboutTexts()> texts, const AboutPictures& pictures, QWidget* parent = nullptr);

    static constexpr const char16_t* kPlatformLine = u"Для Linux";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(const AboutPictures& pictures);
    void FormShow();

    std::function<AboutTexts()> m_texts;
    QLabel* m_labelVer = nullptr;
    QLabel* m_labelTm = nullptr;
    QLabel* m_labelAvm = nullptr;
};

} // namespace tools
