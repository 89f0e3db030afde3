#pragma once

#include <QFrame>
#include <QPoint>

#include <functional>

class QLineEdit;
class QPushButton;

namespace app {

// The numeric pad: a small movable panel over the result grid whose buttons type a telephone
// number into the phone field by mouse. Each press changes the field as typing does, so its
// change handling (the incremental search) runs at once.
class CalcBar final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kLimit = 6; // characters the phone field takes from the pad

    // `phoneField` finds the phone field when a button is pressed; `clear` empties the search
    // fields and shows all rows.
    CalcBar(std::function<QLineEdit*()> phoneField, std::function<void()> clear, QWidget* parent = nullptr);

    static QPoint home() { return {545, 48}; }

public slots:
    void btnPad0Click() { append(u'0'); }
    void btnPad1Click() { append(u'1'); }
    void btnPad2Click() { append(u'2'); }
    void btnPad3Click() { append(u'3'); }
    void btnPad4Click() { append(u'4'); }
    void btnPad5Click() { append(u'5'); }
    void btnPad6Click() { append(u'6'); }
    void btnPad7Click() { append(u'7'); }
    void btnPad8Click() { append(u'8'); }
    void btnPad9Click() { append(u'9'); }
    void btnPadAstClick() { append(u'*'); }
    void btnPadXClick();
    void btnPadCClick();

signals:
    // A double-click on the pad's own surface asks to hide it.
    void CalcBarDblClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void append(QChar c);
    QPushButton* addButton(const QString& name, const QString& caption, const QString& hint, int x, int y,
                           int w, void (CalcBar::*handler)());
    void shiftBy(const QPoint& pointer);

    std::function<QLineEdit*()> m_phoneField;
    std::function<void()> m_clear;
    bool m_moving = false;
    QPoint m_pressPoint;
};

} // namespace app
